# The Windows build links Expat statically, so its users must not declare
# its functions dllimport.
include(${CMAKE_ROOT}/Modules/FindEXPAT.cmake)
if(TARGET EXPAT::EXPAT)
    set_property(TARGET EXPAT::EXPAT APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS XML_STATIC)
endif()
