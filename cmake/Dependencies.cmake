# Libraries come from Debian's packages. For the MinGW build, the host's /usr/include cannot be
# put on the include path as a whole, so nlohmann-json is reached through a folder of its own.
find_path(NLOHMANN_JSON_HEADER nlohmann/json.hpp
  PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(KAIRON_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party_include)
file(MAKE_DIRECTORY ${KAIRON_THIRD_PARTY_INCLUDE})
if(NOT EXISTS ${KAIRON_THIRD_PARTY_INCLUDE}/nlohmann)
  file(CREATE_LINK ${NLOHMANN_JSON_HEADER}/nlohmann ${KAIRON_THIRD_PARTY_INCLUDE}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json_headers INTERFACE)
target_include_directories(nlohmann_json_headers SYSTEM INTERFACE ${KAIRON_THIRD_PARTY_INCLUDE})

if(BUILD_TESTING)
  # GoogleTest is built from the source that Debian's googletest package ships, for either toolchain.
  set(KAIRON_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KAIRON_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
endif()
