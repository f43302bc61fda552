# Checks that run as ctest tests over the whole project.

# add_export_check(<test name> <shared library target> <prefix> <exported names...>)
# The library must export exactly the names given.
function(add_export_check name target prefix)
  string(JOIN "," expected ${ARGN})
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}> -DNM=${CMAKE_NM} -DPREFIX=${prefix}
            "-DEXPECTED=${expected}" -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
endfunction()

# Every C and C++ source is formatted with the project's .clang-format.
function(add_format_check)
  find_program(CLANG_FORMAT clang-format)
  if(CLANG_FORMAT)
    add_test(NAME format.clang_format COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-format.sh)
  else()
    message(WARNING "clang-format not found: the format check is not run")
  endif()
endfunction()
