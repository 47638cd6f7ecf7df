# ACTFIX, the separate program that gives every personal action in GAB's user
# file the "%m" token. It shares no code with Tandem: its sources include only
# each other (no include directories), and it links nothing of Tandem's.
file(GLOB ACTFIX_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/actfix/*.cc)
list(FILTER ACTFIX_SOURCES EXCLUDE REGEX "_test\\.cc$")
list(FILTER ACTFIX_SOURCES EXCLUDE REGEX "/main\\.cc$")
add_library(actfix_core STATIC ${ACTFIX_SOURCES})
# The version as Tandem shows it, given to ACTFIX as a definition (it shares
# no header with Tandem either).
target_compile_definitions(actfix_core PRIVATE _FILE_OFFSET_BITS=64 ACTFIX_VERSION="v${PROJECT_VERSION}")

add_executable(actfix ${PROJECT_SOURCE_DIR}/src/actfix/main.cc)
target_link_libraries(actfix PRIVATE actfix_core)
install(TARGETS actfix RUNTIME DESTINATION bin)

list(APPEND TANDEM_TEST_LIBRARIES actfix_core)
list(APPEND TANDEM_TEST_DEPENDENCIES actfix)
