# The updater's build needs: libcurl and libsodium, the update settings
# compiled into the program, the bundle-sign tool and what the update and net
# tests link besides the usual. Included from app/CMakeLists.txt.
find_package(CURL REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

# Update settings of this build. All empty means "update_not_configured".
set(VANTEQ_UPDATE_SERVER "" CACHE STRING "https://host of the update server (no path)")
set(VANTEQ_UPDATE_CHANNEL "" CACHE STRING "Release channel: production or staging")
set(VANTEQ_UPDATE_KEYS "" CACHE STRING "Key set trusted for update manifests: id=base64url-key;...")
set(VANTEQ_BUNDLE_KEYS "" CACHE STRING "Key set trusted for bundle file lists: id=base64url-key;...")
set(VANTEQ_UPDATE_CA_FILE "/etc/ssl/certs/ca-certificates.crt" CACHE STRING
  "PEM file of the root certificates trusted for the update server")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(VANTEQ_UPDATE_PLATFORM "linux-x86_64")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(VANTEQ_UPDATE_PLATFORM "linux-aarch64")
else()
  set(VANTEQ_UPDATE_PLATFORM "linux-${CMAKE_SYSTEM_PROCESSOR}")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/update/build_settings.cpp.in
  ${VANTEQ_GEN_DIR}/update_build_settings.cpp @ONLY)

target_sources(vanteq_app PRIVATE ${VANTEQ_GEN_DIR}/update_build_settings.cpp)
target_link_libraries(vanteq_app PUBLIC CURL::libcurl PkgConfig::SODIUM)

# bundle-sign: writes Contents/Signature/files.json and files.sig for a
# bundle. Built from the few toolkit-free update sources it needs.
set(update_signing_sources crypto keyset strict_json bundle download manifest private_folder signature)
list(TRANSFORM update_signing_sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/src/update/)
list(TRANSFORM update_signing_sources APPEND .cpp)
add_executable(bundle-sign tools/bundle_sign.cpp ${update_signing_sources})
vanteq_app_target(bundle-sign)
target_include_directories(bundle-sign PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(bundle-sign PRIVATE vanteq_core PkgConfig::SODIUM)

if(NOT VANTEQ_FUZZ)
  # The net and update tests run a loopback HTTPS server with a certificate
  # authority made at test time.
  find_package(OpenSSL REQUIRED)
  target_link_libraries(app_test_support PRIVATE OpenSSL::SSL OpenSSL::Crypto)
  if(TARGET app_update_tests)
    add_dependencies(app_update_tests bundle-sign)
    target_compile_definitions(app_update_tests PRIVATE VANTEQ_BUNDLE_SIGN="$<TARGET_FILE:bundle-sign>")
  endif()
endif()
