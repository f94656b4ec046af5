# cmake -D BUNDLE=<path to Gravlok.lv2> -P CorrectLv2Metadata.cmake
#
# Corrects the TTL that JUCE 7.0.5's LV2 helper writes, where hosts or the LV2 vocabularies
# (lv2_validate) would misread it:
# - the plug-in declares no class (hosts file it under a schema's label) and is not declared a
#   doap:Project although it carries doap properties;
# - switches and choices are float parameters with scale points at normalised values: a switch
#   becomes an atom:Bool parameter, a choice an atom:Int one with its scale points at its own
#   values. A choice keeps lv2:portProperty lv2:enumeration, which is how hosts (JUCE's among
#   them) learn to offer its labels, although the vocabulary defines lv2:portProperty for ports;
# - the preset's "Program" state key is never declared;
# - the UI lists ui:noUserResize, a feature, as extension data and opts:interface, extension
#   data, as a feature.
# Only the metadata changes: the plug-in binary reads a Bool, Int or Float value for any of its
# parameters and answers the same extension-data queries as before. Running it twice changes
# nothing.

cmake_minimum_required (VERSION 3.22)

# One parameter's block, from "plug:<id>" to its closing " .": a switch or a choice as JUCE
# writes it (a float range, lv2:enumeration) in the form above.
function (correct_discrete_parameter block_var)
    set (block "${${block_var}}")

    if (block MATCHES "lv2:toggled")
        string (REPLACE "\trdfs:range atom:Float ;" "\trdfs:range atom:Bool ;" block "${block}")
        string (REPLACE "\n\tlv2:portProperty lv2:enumeration , lv2:toggled ;" "" block "${block}")
    else()
        if (NOT block MATCHES "lv2:minimum (-?[0-9]+) ;")
            message (FATAL_ERROR "CorrectLv2Metadata: a choice without an integer minimum:\n${block}")
        endif()
        set (value "${CMAKE_MATCH_1}")
        if (NOT block MATCHES "lv2:maximum (-?[0-9]+)[\t ]*;")
            message (FATAL_ERROR "CorrectLv2Metadata: a choice without an integer maximum:\n${block}")
        endif()
        set (maximum "${CMAKE_MATCH_1}")
        string (REPLACE "\trdfs:range atom:Float ;" "\trdfs:range atom:Int ;" block "${block}")

        # JUCE lists the scale points in order, the k-th at k / (count - 1): the k-th is minimum + k.
        set (corrected "")
        while (TRUE)
            string (FIND "${block}" "rdf:value " at)
            if (at EQUAL -1)
                break()
            endif()
            math (EXPR after "${at} + 10")
            string (SUBSTRING "${block}" 0 ${after} head)
            string (SUBSTRING "${block}" ${after} -1 block)
            string (FIND "${block}" " ;" end)
            string (SUBSTRING "${block}" ${end} -1 block)
            string (APPEND corrected "${head}${value}")
            math (EXPR value "${value} + 1")
        endwhile()
        string (APPEND corrected "${block}")
        set (block "${corrected}")

        math (EXPR last "${value} - 1")
        if (NOT last EQUAL maximum)
            message (FATAL_ERROR "CorrectLv2Metadata: the scale points of a choice do not run to its maximum:\n${block}")
        endif()
    endif()

    set (${block_var} "${block}" PARENT_SCOPE)
endfunction()

if (NOT IS_DIRECTORY "${BUNDLE}")
    message (FATAL_ERROR "CorrectLv2Metadata: no bundle at '${BUNDLE}'")
endif()

file (READ "${BUNDLE}/dsp.ttl" dsp)
string (REPLACE "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , lv2:SimulatorPlugin , doap:Project ;\n" dsp "${dsp}")

# The blocks of dsp.ttl are separated by empty lines; correct every parameter JUCE marked as an
# enumeration that still has its float range.
set (corrected "")
while (NOT dsp STREQUAL "")
    string (FIND "${dsp}" "\n\n" end)
    if (end EQUAL -1)
        set (block "${dsp}")
        set (dsp "")
    else()
        math (EXPR end "${end} + 2")
        string (SUBSTRING "${dsp}" 0 ${end} block)
        string (SUBSTRING "${dsp}" ${end} -1 dsp)
    endif()
    if (block MATCHES "^plug:[A-Za-z0-9_]+\n\ta lv2:Parameter ;\n" AND block MATCHES "\trdfs:range atom:Float ;"
        AND block MATCHES "\tlv2:portProperty lv2:enumeration ")
        correct_discrete_parameter (block)
    endif()
    string (APPEND corrected "${block}")
endwhile()
set (dsp "${corrected}")

if (NOT dsp MATCHES "\nplug:Program\n")
    string (APPEND dsp "\nplug:Program\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;\n\trdfs:range xsd:int .\n")
endif()

file (WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

file (READ "${BUNDLE}/ui.ttl" ui)
string (REPLACE "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\topts:interface ,\n\t\tui:resize ;" ui "${ui}")
string (REGEX REPLACE "(\tlv2:optionalFeature\n\t\tui:[A-Za-z]+ ,\n)\t\topts:interface ,\n" "\\1" ui "${ui}")
file (WRITE "${BUNDLE}/ui.ttl" "${ui}")
