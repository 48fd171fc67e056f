# sonrel_test_songs: the songs and sound measures the tests and the bench
# share (fixture songs, hostile songs, the stretches of sound and silence
# in a recording), without a test framework. Included by the root
# CMakeLists.txt, since the bench is built without the tests.
add_library(sonrel_test_songs STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fixture_midi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_stretches.cpp
  ${PROJECT_SOURCE_DIR}/tests/platform/linux/sound/hostile_songs.cpp)
target_include_directories(sonrel_test_songs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sonrel_test_songs PUBLIC sonrel_smf_writer)
