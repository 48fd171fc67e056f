# bench_shutdown_dm: the times of the DirectMusic engine's Shutdown.
add_executable(bench_shutdown_dm ${CMAKE_CURRENT_LIST_DIR}/shutdown_dm.cpp)
target_include_directories(bench_shutdown_dm PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_shutdown_dm PRIVATE sonrel_engine_dm sonrel_platform sonrel_testhooks)
