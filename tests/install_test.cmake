# Installs the build into a fresh prefix and builds the example programs
# against the installed package twice, through find_package(xmlnodes) and
# through pkg-config, then runs both builds on the sample document.
# Run by CTest with BUILD_DIR, SOURCE_DIR, WORK_DIR, CXX and GENERATOR set.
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

# The README shows change_records.cpp whole, under "Changing a record": the
# program built here is the one a reader copies.
file(READ ${SOURCE_DIR}/README.md readme)
file(READ ${SOURCE_DIR}/examples/change_records.cpp change_records_source)
string(FIND "${readme}" "\n## Changing a record\n" section)
if(section EQUAL -1)
  message(FATAL_ERROR "README.md has no section \"Changing a record\"")
endif()
string(SUBSTRING "${readme}" ${section} -1 readme)
string(FIND "${readme}" "\n```cpp\n" block_start)
string(FIND "${readme}" "\n```\n" block_end)
if(block_start EQUAL -1 OR block_end LESS block_start)
  message(FATAL_ERROR "the section \"Changing a record\" of README.md holds no C++ block")
endif()
math(EXPR block_start "${block_start} + 8")
math(EXPR block_length "${block_end} + 1 - ${block_start}")
string(SUBSTRING "${readme}" ${block_start} ${block_length} readme_program)
if(NOT readme_program STREQUAL change_records_source)
  message(FATAL_ERROR "the program in README.md differs from examples/change_records.cpp")
endif()

# The installed tool finds its library through its relative run path.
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
