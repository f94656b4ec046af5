#pragma once

// The whole element layer: one-ports, adaptors, roots and the Wright omega function.

#include "Capacitor.h"
#include "Diode.h"
#include "DiodePair.h"
#include "DiodeRoot.h"
#include "IdealVoltageSource.h"
#include "MathPolicy.h"
#include "Omega.h"
#include "Parallel.h"
#include "ResistiveVoltageSource.h"
#include "Resistor.h"
#include "RtypeRoot.h"
#include "Series.h"
#include "WdfNode.h"
