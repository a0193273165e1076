# The web page's tests, run by make test in the native build: web_site builds the site with
# Emscripten into web/ of this build folder (scripts/web-build, as make web does; it stops with
# what to install when Emscripten or the page's libraries are missing), then each
# web/tests/NAME.test.mjs runs in node as the test web_NAME, with the native programs of this
# build to compare with. Screenshots and kept downloads go to web-test/ of this build folder.
set(WEB_BUILD ${PROJECT_BINARY_DIR}/web)
add_test(NAME web_site COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/web-build ${WEB_BUILD})
set_tests_properties(web_site PROPERTIES FIXTURES_SETUP website ENVIRONMENT "JOBS=4" TIMEOUT 600)

file(GLOB WEB_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/tests/*.test.mjs)
foreach(src ${WEB_TESTS})
  get_filename_component(name ${src} NAME)
  string(REGEX REPLACE "\\.test\\.mjs$" "" name ${name})
  add_test(NAME web_${name} COMMAND node ${src})
  set_tests_properties(web_${name} PROPERTIES FIXTURES_REQUIRED website TIMEOUT 180
    ENVIRONMENT "${TEST_ENV};TOBRIN_WEB_SITE=${WEB_BUILD}/site;TOBRIN_WEB_OUTPUT=${PROJECT_BINARY_DIR}/web-test")
endforeach()

# The song files of the tests of the page's bounds and summaries (bounds.test.mjs,
# summary.test.mjs), composed at test time by webinputs FOLDER.
add_executable(webinputs ${PROJECT_SOURCE_DIR}/web/tests/webinputs.cpp)
target_include_directories(webinputs PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(webinputs PRIVATE sngcomposer)
tobrin_program(webinputs)
