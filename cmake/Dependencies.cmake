find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS url)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(pugixml REQUIRED)
find_package(CURL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(AVAHI REQUIRED IMPORTED_TARGET avahi-client avahi-compat-libdns_sd)
pkg_check_modules(LIBVA REQUIRED IMPORTED_TARGET libva libva-drm)
if(VELMORA_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VELMORA_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Asio and Beast are header-only; these keep every target on the same configuration.
add_library(velmora_asio INTERFACE)
target_link_libraries(velmora_asio INTERFACE Boost::headers Threads::Threads)
target_compile_definitions(velmora_asio INTERFACE
  BOOST_ASIO_NO_DEPRECATED
  BOOST_ASIO_DISABLE_BOOST_COROUTINE)
