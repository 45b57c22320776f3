# Settings of the build that go into the program's version block (VS_VERSIONINFO), and the
# library pelmora_version that carries it together with the routines reading it.
set(PELMORA_VERSION_FLAGS "none" CACHE STRING
    "Version block flags, comma-separated: debug, prerelease, private, special, or none")
set(PELMORA_COMPANY_NAME "Ostrel" CACHE STRING "CompanyName of the version block")
set(PELMORA_PRODUCT_NAME "Pelmora" CACHE STRING "ProductName of the version block")
set(PELMORA_FILE_DESCRIPTION "Sprawdzanie uprawnień pacjentów w eWUŚ" CACHE STRING
    "FileDescription of the version block")
set(PELMORA_LEGAL_COPYRIGHT "Copyright © Ostrel" CACHE STRING "LegalCopyright of the version block")

foreach(part MAJOR MINOR PATCH TWEAK)
    set(_pelmora_v_${part} "${PROJECT_VERSION_${part}}")
    if(_pelmora_v_${part} STREQUAL "")
        set(_pelmora_v_${part} 0)
    endif()
endforeach()
set(_pelmora_v "${_pelmora_v_MAJOR}.${_pelmora_v_MINOR}.${_pelmora_v_PATCH}.${_pelmora_v_TWEAK}")
set(PELMORA_VERSION_TEXT "${_pelmora_v}" PARENT_SCOPE)

add_executable(verblockgen ${PROJECT_SOURCE_DIR}/cmake/verblockgen.cpp)
target_link_libraries(verblockgen PRIVATE pelmora_util)

set(_pelmora_block ${CMAKE_CURRENT_BINARY_DIR}/pelmora_version_block.cpp)
add_custom_command(OUTPUT ${_pelmora_block}
    COMMAND verblockgen ${_pelmora_block}
        ${_pelmora_v_MAJOR} ${_pelmora_v_MINOR} ${_pelmora_v_PATCH} ${_pelmora_v_TWEAK}
        "${PELMORA_VERSION_FLAGS}"
        "CompanyName=${PELMORA_COMPANY_NAME}"
        "FileDescription=${PELMORA_FILE_DESCRIPTION}"
        "FileVersion=${_pelmora_v}"
        "InternalName=pelmora"
        "LegalCopyright=${PELMORA_LEGAL_COPYRIGHT}"
        "OriginalFilename=pelmora"
        "ProductName=${PELMORA_PRODUCT_NAME}"
        "ProductVersion=${_pelmora_v}"
    DEPENDS verblockgen
    COMMENT "Writing the version block ${_pelmora_v}"
    VERBATIM)

add_library(pelmora_version STATIC
    ${PROJECT_SOURCE_DIR}/src/util/verinfoprogram.cpp ${PROJECT_SOURCE_DIR}/src/util/verinfoprogram.h
    ${_pelmora_block})
target_link_libraries(pelmora_version PUBLIC pelmora_util)
