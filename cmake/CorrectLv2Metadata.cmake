# cmake -D BUNDLE=<path to Gravlok.lv2> -P CorrectLv2Metadata.cmake
#
# Corrects the TTL that JUCE 7.0.5's LV2 helper writes, which the LV2 vocabularies reject
# (lv2_validate): the plug-in is not declared a doap:Project although it carries doap
# properties; lv2:portProperty, defined for ports only, is written on parameters; the preset's
# "Program" state key is never declared; the UI lists ui:noUserResize, a feature, as extension
# data and opts:interface, extension data, as a feature. Only the metadata changes: the plug-in
# binary answers the same extension-data queries as before. Running it twice changes nothing.

if (NOT IS_DIRECTORY "${BUNDLE}")
    message (FATAL_ERROR "CorrectLv2Metadata: no bundle at '${BUNDLE}'")
endif()

file (READ "${BUNDLE}/dsp.ttl" dsp)
string (REPLACE "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , doap:Project ;\n" dsp "${dsp}")
string (REGEX REPLACE "\n\tlv2:portProperty lv2:enumeration( , lv2:toggled)? ;" "" dsp "${dsp}")

if (NOT dsp MATCHES "\nplug:Program\n")
    string (APPEND dsp "\nplug:Program\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;\n\trdfs:range xsd:int .\n")
endif()

file (WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

file (READ "${BUNDLE}/ui.ttl" ui)
string (REPLACE "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\topts:interface ,\n\t\tui:resize ;" ui "${ui}")
string (REGEX REPLACE "(\tlv2:optionalFeature\n\t\tui:[A-Za-z]+ ,\n)\t\topts:interface ,\n" "\\1" ui "${ui}")
file (WRITE "${BUNDLE}/ui.ttl" "${ui}")
