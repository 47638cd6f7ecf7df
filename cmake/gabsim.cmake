# gabsim, the GAB stand-in: a library (used by the tests, the demo and the
# bench) and the command.
add_library(gabsim_lib STATIC
  ${PROJECT_SOURCE_DIR}/tools/gabsim/gabsim.cc
  ${PROJECT_SOURCE_DIR}/tools/gabsim/records_text.cc
  ${PROJECT_SOURCE_DIR}/tools/gabsim/users_file.cc)
target_include_directories(gabsim_lib PUBLIC ${PROJECT_SOURCE_DIR}/tools)
target_link_libraries(gabsim_lib PUBLIC tandem_core)

add_executable(gabsim ${PROJECT_SOURCE_DIR}/tools/gabsim/main.cc)
target_link_libraries(gabsim PRIVATE gabsim_lib)
install(TARGETS gabsim RUNTIME DESTINATION bin)

list(APPEND TANDEM_TEST_LIBRARIES gabsim_lib)
list(APPEND TANDEM_TEST_DEPENDENCIES gabsim)
