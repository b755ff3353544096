# Header-only libraries reach both builds through one staged folder of links, so the cross
# build never sees /usr/include itself.
set(ZARN_STAGE ${CMAKE_BINARY_DIR}/staged)
set(ZARN_HTTPLIB ${CMAKE_SOURCE_DIR}/build/deps/httplib/httplib.h)
if(NOT EXISTS ${ZARN_HTTPLIB})
  message(FATAL_ERROR "cpp-httplib is missing: run scripts/setup.sh first")
endif()
file(MAKE_DIRECTORY ${ZARN_STAGE})
foreach(pair "nlohmann=/usr/include/nlohmann" "stb=/usr/include/stb" "httplib.h=${ZARN_HTTPLIB}")
  string(REPLACE "=" ";" kv ${pair})
  list(GET kv 0 name)
  list(GET kv 1 target)
  if(NOT EXISTS ${target})
    message(FATAL_ERROR "${target} is missing: run scripts/setup.sh first")
  endif()
  if(NOT EXISTS ${ZARN_STAGE}/${name})
    file(CREATE_LINK ${target} ${ZARN_STAGE}/${name} SYMBOLIC)
  endif()
endforeach()
add_library(zarn_deps INTERFACE)
target_include_directories(zarn_deps SYSTEM INTERFACE ${ZARN_STAGE})
target_compile_definitions(zarn_deps INTERFACE CPPHTTPLIB_THREAD_POOL_COUNT=0
  # poll() watches any socket number; select() cannot reach 1024 and above.
  CPPHTTPLIB_USE_POLL
  CPPHTTPLIB_LISTEN_BACKLOG=128)
