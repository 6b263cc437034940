# Bug-report settings of this build, compiled into the program. Empty server:
# reports can be saved and mailed but not uploaded ("endpoint" false).
# Included from app/CMakeLists.txt.
set(VANTEQ_BUG_REPORT_SERVER "" CACHE STRING "https base address of the bug-report server (\"/report\" is appended)")
set(VANTEQ_SUPPORT_EMAIL "" CACHE STRING "Support e-mail address shown in the bug-report dialog and used in its mail link")
set(VANTEQ_BUG_REPORT_CA_FILE "/etc/ssl/certs/ca-certificates.crt" CACHE STRING
  "PEM file of the root certificates trusted for the bug-report server")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/bugreport/build_settings.cpp.in
  ${VANTEQ_GEN_DIR}/bugreport_build_settings.cpp @ONLY)
target_sources(vanteq_app PRIVATE ${VANTEQ_GEN_DIR}/bugreport_build_settings.cpp)
