# Installs the build into a fresh prefix and builds the example programs
# against the installed package twice, through find_package(xmlnodes) and
# through pkg-config, then runs both builds on the sample document. Checks
# that the prefix holds the public headers alone, that each compiles on its
# own from there, that the library exports nothing of an internal class, and
# builds a consumer program that sees nothing of the source tree.
# Run by CTest with BUILD_DIR, SOURCE_DIR, WORK_DIR, CXX, GENERATOR and
# PUBLIC_HEADERS (the file names of the public headers, comma-separated) set.
cmake_minimum_required(VERSION 3.21)

function(run_step description)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${description} failed (${status}):\n${out}")
  endif()
  set(STEP_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run_step("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The library under its SONAME with the development link, the headers, the
# tool and both package descriptions.
file(GLOB soname_link ${prefix}/lib*/libxmlnodes.so.0)
if(NOT soname_link)
  message(FATAL_ERROR "libxmlnodes.so.0 is not installed")
endif()
get_filename_component(libdir ${soname_link} DIRECTORY)
file(GLOB versioned ${libdir}/libxmlnodes.so.0.*)
if(NOT EXISTS ${libdir}/libxmlnodes.so OR NOT versioned)
  message(FATAL_ERROR "libxmlnodes.so or libxmlnodes.so.0.x.y is missing in ${libdir}")
endif()
find_program(READELF readelf)
if(READELF)
  run_step("readelf" ${READELF} -d ${soname_link})
  if(NOT STEP_OUTPUT MATCHES "\\(SONAME\\) +Library soname: \\[libxmlnodes\\.so\\.0\\]")
    message(FATAL_ERROR "the installed library has no SONAME libxmlnodes.so.0:\n${STEP_OUTPUT}")
  endif()
endif()
foreach(file include/xmlnodes/NodeReader.h include/xmlnodes/RecordReader.h
        include/xmlnodes/xmlnodes.h include/xmlnodes/String.h include/xmlnodes/ResultCodes.h
        bin/xmlnodes)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "${file} is not installed")
  endif()
endforeach()
# Exactly the public headers are installed: an internal one (every other
# header of the library's sources) is neither installed nor reachable.
file(GLOB installed_headers RELATIVE ${prefix}/include/xmlnodes ${prefix}/include/xmlnodes/*)
list(SORT installed_headers)
string(REPLACE "," ";" public_headers "${PUBLIC_HEADERS}")
list(SORT public_headers)
if(NOT installed_headers STREQUAL public_headers)
  message(FATAL_ERROR "installed headers:\n  ${installed_headers}\nthe public ones:\n  ${public_headers}")
endif()
file(GLOB source_headers RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/base/*.h)
set(internal_classes)
foreach(header ${source_headers})
  get_filename_component(name ${header} NAME)
  if(NOT name IN_LIST public_headers)
    get_filename_component(class ${header} NAME_WE)
    list(APPEND internal_classes ${class})
  endif()
endforeach()
if(NOT internal_classes)
  message(FATAL_ERROR "no internal header found in ${SOURCE_DIR}")
endif()

# Each installed header compiles alone with nothing but the prefix on the
# include path (Xerces' own headers are the system's), and everything it
# pulls in of xmlnodes comes from the prefix.
file(MAKE_DIRECTORY ${WORK_DIR}/headers)
foreach(name ${installed_headers})
  file(WRITE ${WORK_DIR}/headers/${name}.cpp "#include <xmlnodes/${name}>\n")
  run_step("${name} alone" ${CXX} -std=c++17 -fsyntax-only -Wall -Wextra -Wshadow -Werror
           -I${prefix}/include -M ${WORK_DIR}/headers/${name}.cpp)
  string(REGEX MATCHALL "[^ \\\\\n]*xmlnodes/[^ \\\\\n]*" used "${STEP_OUTPUT}")
  foreach(file ${used})
    string(FIND "${file}" "${prefix}/include/xmlnodes/" under_prefix)
    if(NOT under_prefix EQUAL 0)
      message(FATAL_ERROR "${name} reads ${file}, which is not in the prefix")
    endif()
  endforeach()
endforeach()

# The library exports the public classes only: no symbol of an internal
# class is dynamic (its own functions, vtable, type information).
find_program(NM nm)
if(NM)
  run_step("nm" ${NM} -D --defined-only -C ${soname_link})
  list(JOIN internal_classes "|" internal_pattern)
  string(REGEX MATCH "(^|\n)[0-9a-f]+ [A-Za-z] ((typeinfo name|typeinfo|vtable|VTT) for |(non-)?virtual thunk to )?(${internal_pattern})(::|<)[^\n]*"
         exported "${STEP_OUTPUT}")
  if(exported)
    message(FATAL_ERROR "the library exports an internal class:${exported}")
  endif()
endif()

file(GLOB config ${prefix}/lib*/cmake/xmlnodes/xmlnodesConfig.cmake)
file(GLOB pcfile ${prefix}/lib*/pkgconfig/xmlnodes.pc)
if(NOT config OR NOT pcfile)
  message(FATAL_ERROR "package files missing: config '${config}', pkg-config '${pcfile}'")
endif()
get_filename_component(pcdir ${pcfile} DIRECTORY)

set(sample ${SOURCE_DIR}/examples/data/books.xml)
function(check_example program)
  run_step("${program}" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${program} ${sample} id)
  if(NOT STEP_OUTPUT MATCHES "^book b001\n.*\nbook b300\n300 records\n$")
    message(FATAL_ERROR "${program} printed:\n${STEP_OUTPUT}")
  endif()
endfunction()

# change_records writes the catalogue with every record changed: the first
# book as below, and a document that the installed tool reads back whole,
# with one element more and its note less per book.
function(check_changed program)
  run_step("${program}" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${program} ${sample})
  string(CONCAT first_book
         "^<\\?xml version=\"1.0\" encoding=\"UTF-8\"\\?>\n<catalogue>\n"
         " <book id=\"b001\" lang=\"zh\" year=\"1973\" available=\"no\">\n"
         "  <title>[^\n]*</title>\n  <checked/>  <author>[^\n]*</author>\n"
         "  <publisher>[^\n]*</publisher>\n"
         "  <price currency=\"CNY\" was=\"18.29\">20.12</price>\n </book>\n")
  if(NOT STEP_OUTPUT MATCHES "${first_book}" OR NOT STEP_OUTPUT MATCHES "</catalogue>\n$")
    message(FATAL_ERROR "${program} printed:\n${STEP_OUTPUT}")
  endif()
  file(WRITE ${WORK_DIR}/changed.xml "${STEP_OUTPUT}")
  run_step("read back" ${prefix}/bin/xmlnodes --count --depth 1 ${WORK_DIR}/changed.xml)
  if(NOT STEP_OUTPUT STREQUAL "subtrees: 300\nelements: 1875\ntext nodes: 1275\n")
    message(FATAL_ERROR "the output of ${program} reads back as:\n${STEP_OUTPUT}")
  endif()
endfunction()

# The README shows some examples whole, each in the first C++ block after
# i_Anchor: the program built here is the one a reader copies.
file(READ ${SOURCE_DIR}/README.md readme_text)
function(check_readme_program i_Anchor i_Example)
  file(READ ${SOURCE_DIR}/examples/${i_Example}.cpp source)
  string(FIND "${readme_text}" "${i_Anchor}" section)
  if(section EQUAL -1)
    message(FATAL_ERROR "README.md has no \"${i_Anchor}\"")
  endif()
  string(SUBSTRING "${readme_text}" ${section} -1 readme)
  string(FIND "${readme}" "\n```cpp\n" block_start)
  string(FIND "${readme}" "\n```\n" block_end)
  if(block_start EQUAL -1 OR block_end LESS block_start)
    message(FATAL_ERROR "README.md holds no C++ block after \"${i_Anchor}\"")
  endif()
  math(EXPR block_start "${block_start} + 8")
  math(EXPR block_length "${block_end} + 1 - ${block_start}")
  string(SUBSTRING "${readme}" ${block_start} ${block_length} readme_program)
  if(NOT readme_program STREQUAL source)
    message(FATAL_ERROR "the program in README.md differs from examples/${i_Example}.cpp")
  endif()
endfunction()
check_readme_program("\n## Changing a record\n" change_records)
check_readme_program("[examples/write_in_parallel.cpp](examples/write_in_parallel.cpp):" write_in_parallel)

# The installed tool runs from the prefix.
run_step("installed xmlnodes" ${prefix}/bin/xmlnodes --count --depth 1 ${sample})
if(NOT STEP_OUTPUT STREQUAL "subtrees: 300\nelements: 1797\ntext nodes: 1519\n")
  message(FATAL_ERROR "the installed xmlnodes printed:\n${STEP_OUTPUT}")
endif()

# Through CMake, from the example's own CMakeLists.txt.
run_step("configure the example" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/cmake
         -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix})
run_step("build the example" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake)
check_example(${WORK_DIR}/cmake/read_records)
check_example(${WORK_DIR}/cmake/count_records)
check_changed(${WORK_DIR}/cmake/change_records)

# Through pkg-config, compiled by hand the way a Makefile would.
find_program(PKG_CONFIG pkg-config REQUIRED)
run_step("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcdir}
         ${PKG_CONFIG} --cflags --libs xmlnodes)
separate_arguments(flags UNIX_COMMAND "${STEP_OUTPUT}")
foreach(example read_records count_records)
  run_step("compile ${example} with pkg-config flags" ${CXX} -std=c++17
           ${SOURCE_DIR}/examples/${example}.cpp ${flags} -o ${WORK_DIR}/${example}_pc)
  check_example(${WORK_DIR}/${example}_pc)
endforeach()
run_step("compile change_records with pkg-config flags" ${CXX} -std=c++17
         ${SOURCE_DIR}/examples/change_records.cpp ${flags} -o ${WORK_DIR}/change_records_pc)
check_changed(${WORK_DIR}/change_records_pc)

# A consumer project of its own, built against the prefix alone: its include
# path holds the prefix and no directory of the source or build tree, and it
# links only the installed library.
run_step("configure the consumer" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${WORK_DIR}/consumer
         -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
         -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
run_step("build the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
file(READ ${WORK_DIR}/consumer/compile_commands.json commands)
string(REGEX MATCHALL "-I[^ \"]+|-isystem [^ \"]+" include_options "${commands}")
foreach(option ${include_options})
  string(REGEX REPLACE "^-I|^-isystem " "" directory "${option}")
  string(FIND "${directory}" "${prefix}" in_prefix)
  if(in_prefix EQUAL 0)
    continue()
  endif()
  string(FIND "${directory}" "${SOURCE_DIR}" in_source)
  string(FIND "${directory}" "${BUILD_DIR}" in_build)
  if(in_source EQUAL 0 OR in_build EQUAL 0)
    message(FATAL_ERROR "the consumer is compiled with ${option}")
  endif()
endforeach()
if(NOT commands MATCHES "-I${prefix}/include[ \"]|-isystem ${prefix}/include[ \"]")
  message(FATAL_ERROR "the consumer does not take the prefix's headers:\n${commands}")
endif()
if(READELF)
  run_step("readelf" ${READELF} -d ${WORK_DIR}/consumer/consumer)
  if(NOT STEP_OUTPUT MATCHES "\\(NEEDED\\) +Shared library: \\[libxmlnodes\\.so\\.0\\]"
     OR NOT STEP_OUTPUT MATCHES "${libdir}")
    message(FATAL_ERROR "the consumer does not load the installed library:\n${STEP_OUTPUT}")
  endif()
endif()
run_step("consumer" ${WORK_DIR}/consumer/consumer ${sample})
string(CONCAT expected "^pushed 300 records, result 0, 0 diagnostics\n"
       "text nodes: 1519 by class, 1519 by type\n"
       "pulled 300 records, 300 written alike, result 0\n"
       "<note by=\"consumer\">written here</note>\n$")
if(NOT STEP_OUTPUT MATCHES "${expected}")
  message(FATAL_ERROR "the consumer printed:\n${STEP_OUTPUT}")
endif()
