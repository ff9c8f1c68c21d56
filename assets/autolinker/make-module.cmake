# Makes the link-detection module from Autolinker's browser build: the library's class at the
# module's top level (its UMD wrapper taken off) followed by our configuration.
# cmake -DINPUT=dist/autolinker.js -DCONFIG=linkify.js -DOUTPUT=autolinker.mjs -P make-module.cmake
file(READ "${INPUT}" _library)
file(READ "${CONFIG}" _config)

set(_opening "})(this, (function () { 'use strict';")
set(_closing "return Autolinker;")
string(FIND "${_library}" "${_opening}" _begin)
string(FIND "${_library}" "${_closing}" _end REVERSE)
string(FIND "${_library}" "(function (global, factory) {" _wrapper)
if(_begin EQUAL -1 OR _end EQUAL -1 OR _wrapper EQUAL -1 OR _end LESS _begin)
  message(FATAL_ERROR "${INPUT} is not the Autolinker build this module is made from")
endif()

# The licence header stays.
string(SUBSTRING "${_library}" 0 ${_wrapper} _header)
string(LENGTH "${_opening}" _opening_length)
math(EXPR _body_begin "${_begin} + ${_opening_length}")
math(EXPR _body_length "${_end} - ${_body_begin}")
string(SUBSTRING "${_library}" ${_body_begin} ${_body_length} _body)

file(WRITE "${OUTPUT}" "${_header}${_body}${_config}")
