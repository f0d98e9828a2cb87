# Writes the build information source at build time: the link time of this
# build and the commit it was made from. Run with -DOUT=file -DSRC=repo root.
# The file is rewritten only when its text changes (at most once a minute).
execute_process(COMMAND env TZ=UTC-3 date "+%Y-%m-%d %H:%M +0300"
                OUTPUT_VARIABLE link_time OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND env TZ=UTC-3 git -C "${SRC}" log -1 --date=format-local:%Y-%m-%d\ %H:%M\ +0300 --format=%cd
                OUTPUT_VARIABLE commit_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE r1)
execute_process(COMMAND git -C "${SRC}" rev-list --count HEAD
                OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE r2)
execute_process(COMMAND git -C "${SRC}" rev-parse HEAD
                OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE r3)
# A source tree without its history still builds.
if(NOT r1 EQUAL 0 OR commit_date STREQUAL "")
  set(commit_date "unknown")
endif()
if(NOT r2 EQUAL 0 OR NOT revision MATCHES "^[0-9]+$")
  set(revision 0)
endif()
if(NOT r3 EQUAL 0 OR NOT hash MATCHES "^[0-9a-f]+$")
  set(hash "0000000000000000000000000000000000000000")
endif()
set(text "// Generated at build time by tools/build_info.cmake.
namespace kelmar::generated {
extern const char* const kLinkTime = \"${link_time}\";
extern const char* const kCommitDate = \"${commit_date}\";
extern const int kRevision = ${revision};
extern const char* const kHash = \"${hash}\";
}
")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
