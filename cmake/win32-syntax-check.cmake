# Writes a Ninja file that compiles every source of the program for Win32,
# syntax only, with Debian's mingw-w64 compiler: the flags of each source come
# from a Linux build's compile_commands.json, its Linux-only units (*_posix.cpp)
# are left out and the Win32 bodies (*_win32.cpp) are taken with the flags of
# their POSIX twins. Qt's headers are the Linux ones (they choose by the
# compiler's target); the other libraries' headers are reached through a
# folder of links to them alone, so no header of the C library of Linux can
# answer for a Windows one.
#   cmake -DCOMPILE_COMMANDS=<build>/compile_commands.json -DSOURCE_DIR=<src>
#         -DOUT=<folder> [-DCXX=x86_64-w64-mingw32-g++-posix] -P win32-syntax-check.cmake
#   ninja -C <folder> -k 0
cmake_minimum_required(VERSION 3.25)

foreach(var COMPILE_COMMANDS SOURCE_DIR OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "win32-syntax-check: ${var} is not set")
  endif()
endforeach()
if(NOT DEFINED CXX)
  set(CXX x86_64-w64-mingw32-g++-posix)
endif()
file(REAL_PATH "${SOURCE_DIR}" SOURCE_DIR)
file(REAL_PATH "${OUT}" OUT)

# The sources that are the program: not tests, benchmarks, fuzz targets, host
# tools, nor what the build generates.
set(program_dirs apps codec common device image model parsinfo protocols report session sim
    transport ui values)

# Headers of the libraries the program includes, as installed by Debian
# (a folder name links the whole folder). Multiarch folders hold the parts
# that Debian keeps per architecture.
set(library_headers
  /usr/include/CLI /usr/include/nlohmann /usr/include/pugixml.hpp /usr/include/pugiconfig.hpp
  /usr/include/sqlite3.h /usr/include/zip.h /usr/include/zipconf.h /usr/include/zlib.h
  /usr/include/zconf.h
  /usr/include/postgresql/libpq-fe.h /usr/include/postgresql/postgres_ext.h
  /usr/include/postgresql/pg_config_ext.h)
set(library_header_folders
  /usr/include/openssl /usr/include/x86_64-linux-gnu/openssl /usr/include/x86_64-linux-gnu/curl)

set(include_dir "${OUT}/include")
file(REMOVE_RECURSE "${include_dir}")
file(MAKE_DIRECTORY "${include_dir}")
foreach(item ${library_headers})
  if(NOT EXISTS "${item}")
    message(FATAL_ERROR "win32-syntax-check: ${item} is missing (scripts/setup-deps.sh)")
  endif()
  get_filename_component(name "${item}" NAME)
  file(CREATE_LINK "${item}" "${include_dir}/${name}" SYMBOLIC)
endforeach()
# openssl has headers in two folders: their files are linked one by one.
foreach(folder ${library_header_folders})
  get_filename_component(name "${folder}" NAME)
  file(GLOB headers "${folder}/*.h")
  if(NOT headers)
    message(FATAL_ERROR "win32-syntax-check: no headers in ${folder} (scripts/setup-deps.sh)")
  endif()
  file(MAKE_DIRECTORY "${include_dir}/${name}")
  foreach(header ${headers})
    get_filename_component(file_name "${header}" NAME)
    file(CREATE_LINK "${header}" "${include_dir}/${name}/${file_name}" SYMBOLIC)
  endforeach()
endforeach()

# A word for the shell that Ninja runs the command in, escaped for Ninja too.
function(shell_word out word)
  string(REPLACE "'" "'\\''" word "${word}")
  string(REPLACE "$" "$$" word "${word}")
  set(${out} "'${word}'" PARENT_SCOPE)
endfunction()

# The Linux command of a source turned into the flags of a Win32 syntax check:
# defines, warnings, the language standard and the include folders stay;
# code generation, output and the Linux platform's own folders go.
function(win32_flags out command)
  separate_arguments(words UNIX_COMMAND "${command}")
  list(POP_FRONT words)  # the compiler
  set(flags)
  set(skip_next FALSE)
  set(include_next "")
  foreach(word ${words})
    if(skip_next)
      set(skip_next FALSE)
      continue()
    endif()
    if(include_next)
      # Qt's mkspec folder holds the Linux platform's definitions.
      if(NOT word MATCHES "/mkspecs/" AND NOT word MATCHES "^/usr/include(/x86_64-linux-gnu)?/?$")
        shell_word(quoted "${word}")
        list(APPEND flags ${include_next} "${quoted}")
      endif()
      set(include_next "")
      continue()
    endif()
    if(word STREQUAL "-o" OR word STREQUAL "-c" OR word STREQUAL "-MF" OR word STREQUAL "-MT"
       OR word STREQUAL "-MQ")
      set(skip_next TRUE)
    elseif(word STREQUAL "-I" OR word STREQUAL "-isystem" OR word STREQUAL "-iquote")
      set(include_next "${word}")
    elseif(word MATCHES "^-(D|U|W|std=|I|include)")
      shell_word(quoted "${word}")
      list(APPEND flags "${quoted}")
    endif()
  endforeach()
  list(JOIN flags " " flags)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

file(READ "${COMPILE_COMMANDS}" json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
set(sources)
foreach(i RANGE ${last})
  string(JSON file GET "${json}" ${i} file)
  string(JSON directory GET "${json}" ${i} directory)
  if(NOT IS_ABSOLUTE "${file}")
    set(file "${directory}/${file}")
  endif()
  file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
  string(REGEX MATCH "^[^/]+" top "${rel}")
  if(NOT top IN_LIST program_dirs)
    continue()
  endif()
  string(JSON command ERROR_VARIABLE no_command GET "${json}" ${i} command)
  if(no_command)
    message(FATAL_ERROR "win32-syntax-check: ${rel} has no command in ${COMPILE_COMMANDS}")
  endif()
  win32_flags(flags "${command}")
  if(rel MATCHES "_posix\\.cpp$")
    # Its Win32 twin, which a Linux build does not compile, shares its flags.
    string(REGEX REPLACE "_posix\\.cpp$" "_win32.cpp" twin "${rel}")
    if(EXISTS "${SOURCE_DIR}/${twin}")
      set(flags_of_${twin} "${flags}")
    endif()
    continue()
  endif()
  set(flags_of_${rel} "${flags}")
  list(APPEND sources "${rel}")
endforeach()

# Every Win32 body of the program must be checked: one without a POSIX twin
# in the Linux build has no flags to borrow.
foreach(dir ${program_dirs})
  file(GLOB_RECURSE win32_bodies RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${dir}/*_win32.cpp")
  foreach(rel ${win32_bodies})
    if(NOT DEFINED flags_of_${rel})
      string(REGEX REPLACE "_win32\\.cpp$" "_posix.cpp" twin "${rel}")
      message(FATAL_ERROR "win32-syntax-check: ${rel} has no ${twin} in the Linux build to take the flags from")
    endif()
    list(APPEND sources "${rel}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES sources)
list(SORT sources)

shell_word(include_flag "${include_dir}")
set(ninja "# Generated by cmake/win32-syntax-check.cmake\n")
string(APPEND ninja "rule check\n"
  "  command = ${CXX} -fsyntax-only -MMD -MT $out -MF $out.d $flags -isystem ${include_flag} $in && touch $out\n"
  "  depfile = $out.d\n"
  "  deps = gcc\n"
  "  description = Win32 $src\n\n")
set(stamps)
foreach(rel ${sources})
  string(REPLACE "/" "__" stamp "${rel}")
  set(stamp "stamps/${stamp}.ok")
  string(REPLACE "$" "$$" in "${SOURCE_DIR}/${rel}")
  string(REPLACE " " "$ " in "${in}")
  string(APPEND ninja "build ${stamp}: check ${in}\n  flags = ${flags_of_${rel}}\n  src = ${rel}\n")
  list(APPEND stamps "${stamp}")
endforeach()
list(JOIN stamps " " all)
string(APPEND ninja "\nbuild all: phony ${all}\ndefault all\n")
list(LENGTH sources n)
file(MAKE_DIRECTORY "${OUT}/stamps")
# Rewritten only when it changes, so Ninja keeps what it has checked.
file(CONFIGURE OUTPUT "${OUT}/build.ninja" CONTENT "${ninja}" @ONLY)
message(STATUS "win32-syntax-check: ${n} sources")
