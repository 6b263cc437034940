# The codecs use zlib's CRC beside libpng (PNG chunks in tests and fixtures).
find_package(ZLIB REQUIRED)
target_link_libraries(vanteq_core PUBLIC ZLIB::ZLIB)
