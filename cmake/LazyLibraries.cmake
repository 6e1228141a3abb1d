# orlentis_lazy_libraries(NAME PREFIX <pkg-config prefix> STUB <library names...>)
#
# OrlentisLazy::NAME stands in for PkgConfig::<prefix>: the same headers and
# flags, but the libraries named in STUB (e.g. "avcodec" for libavcodec.so)
# are not linked. Each exported function of theirs becomes a jump stub that
# opens the library on the first call (cmake/lazy/LazyLibrary.cpp), so the
# program starts without loading them and the hundred libraries they need.
# The pkg-config module's other libraries are linked as usual. With
# -DORLENTIS_LAZY_LIBRARIES=OFF everything is linked as usual. The stubs are
# x86-64 assembly: on any other processor the option is off and the libraries
# are linked as usual.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  option(ORLENTIS_LAZY_LIBRARIES "Open the media and image libraries on first use" ON)
else()
  set(ORLENTIS_LAZY_LIBRARIES OFF CACHE BOOL "Open the media and image libraries on first use (x86-64 only)" FORCE)
endif()

add_library(OrlentisLazyLoader STATIC ${CMAKE_CURRENT_LIST_DIR}/lazy/LazyLibrary.cpp)
target_include_directories(OrlentisLazyLoader PUBLIC ${CMAKE_CURRENT_LIST_DIR}/lazy/include)
target_link_libraries(OrlentisLazyLoader PUBLIC ${CMAKE_DL_LIBS})
target_compile_options(OrlentisLazyLoader PRIVATE -Wall -Wextra)

# Writes the stubs of the shared library at `path` into an assembly file and
# returns its name in `out`; the list named by `taken_var` holds the names
# stubbed so far, so that a name two libraries export is stubbed once.
function(_orlentis_lazy_stubs path out taken_var)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${path} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed OR NOT dump MATCHES "SONAME +([^\n ]+)")
    message(FATAL_ERROR "cannot read the SONAME of ${path}")
  endif()
  set(soname ${CMAKE_MATCH_1})
  # The stubs follow the library: a new version on the system configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  execute_process(COMMAND ${CMAKE_NM} -D --defined-only ${path} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot list the symbols of ${path}")
  endif()
  string(REPLACE "\n" ";" lines "${table}")
  set(names)
  foreach(line IN LISTS lines)
    # The C functions only (T, and i for ifuncs); versions are left to
    # dlsym. Weak and C++ symbols (template instances a library happens to
    # export) are left out: a stub would take the place of the program's
    # own copies.
    if(line MATCHES "^[0-9a-fA-F]+ [Ti] ([A-Za-z][A-Za-z0-9_]*)(@.*)?$")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  if(${taken_var})
    list(REMOVE_ITEM names ${${taken_var}})
  endif()
  list(LENGTH names count)
  if(count EQUAL 0)
    message(FATAL_ERROR "no functions found in ${path}")
  endif()

  set(stubs "")
  set(thunks "")
  set(slots "")
  set(strings "")
  set(pointers "")
  set(index 0)
  foreach(name IN LISTS names)
    math(EXPR offset "${index} * 8")
    string(APPEND stubs
      "\t.globl ${name}\n\t.hidden ${name}\n\t.type ${name}, @function\n\t.p2align 3\n"
      "${name}:\n\tjmp *.Lslots+${offset}(%rip)\n\t.size ${name}, .-${name}\n")
    string(APPEND thunks ".Lthunk${index}:\n\tpushq $${index}\n\tjmp .Lresolve\n")
    string(APPEND slots "\t.quad .Lthunk${index}\n")
    string(APPEND strings ".Lname${index}:\n\t.asciz \"${name}\"\n")
    string(APPEND pointers "\t.quad .Lname${index}\n")
    math(EXPR index "${index} + 1")
  endforeach()

  # On entry to a thunk the stack holds the caller's return address; the
  # thunk pushes the function's number, which leaves the stack 16-byte
  # aligned. The resolver entry keeps every argument register (the integer
  # ones, %rax for variadic calls, %xmm0-7), calls the resolver, restores
  # them, drops the number and jumps to the function as if called directly.
  set(text "/* Generated from ${path}; do not edit. */\n")
  string(APPEND text "\t.text\n${stubs}${thunks}")
  string(APPEND text ".Lresolve:\n"
    "\tpushq %rdi\n\tpushq %rsi\n\tpushq %rdx\n\tpushq %rcx\n\tpushq %r8\n\tpushq %r9\n\tpushq %rax\n"
    "\tsubq $136, %rsp\n")
  foreach(i RANGE 7)
    math(EXPR at "${i} * 16")
    string(APPEND text "\tmovdqu %xmm${i}, ${at}(%rsp)\n")
  endforeach()
  string(APPEND text
    "\tleaq .Llibrary(%rip), %rdi\n\tmovq 192(%rsp), %rsi\n\tcall orlentis_lazy_resolve@PLT\n\tmovq %rax, %r11\n")
  foreach(i RANGE 7)
    math(EXPR at "${i} * 16")
    string(APPEND text "\tmovdqu ${at}(%rsp), %xmm${i}\n")
  endforeach()
  string(APPEND text "\taddq $136, %rsp\n"
    "\tpopq %rax\n\tpopq %r9\n\tpopq %r8\n\tpopq %rcx\n\tpopq %rdx\n\tpopq %rsi\n\tpopq %rdi\n"
    "\taddq $8, %rsp\n\tjmp *%r11\n")
  string(APPEND text "\t.section .rodata\n.Lsoname:\n\t.asciz \"${soname}\"\n${strings}")
  string(APPEND text "\t.section .data.rel.ro,\"aw\"\n\t.p2align 3\n.Lnames:\n${pointers}")
  string(APPEND text "\t.data\n\t.p2align 3\n.Lslots:\n${slots}")
  string(APPEND text ".Llibrary:\n\t.quad .Lsoname\n\t.quad .Lnames\n\t.quad .Lslots\n\t.quad ${count}\n\t.quad 0\n")
  string(APPEND text "\t.section orlentis_lazy,\"aw\"\n\t.p2align 3\n\t.quad .Llibrary\n")
  string(APPEND text "\t.section .note.GNU-stack,\"\",@progbits\n")

  string(MAKE_C_IDENTIFIER ${soname} id)
  set(file ${CMAKE_BINARY_DIR}/lazy/${id}.S)
  # Rewritten only when it changes, so that configuring again rebuilds nothing.
  file(WRITE ${file}.new "${text}")
  configure_file(${file}.new ${file} COPYONLY)
  set(${out} ${file} PARENT_SCOPE)
  set(${taken_var} ${${taken_var}} ${names} PARENT_SCOPE)
endfunction()

function(orlentis_lazy_libraries name)
  cmake_parse_arguments(L "" "PREFIX" "STUB" ${ARGN})
  set(target OrlentisLazy${name})
  if(TARGET ${target})
    return()
  endif()
  set(sources)
  set(linked)
  set(taken)
  foreach(path IN LISTS ${L_PREFIX}_LINK_LIBRARIES)
    get_filename_component(base ${path} NAME)
    set(stub FALSE)
    foreach(library IN LISTS L_STUB)
      if(base MATCHES "^lib${library}\\.so" AND ORLENTIS_LAZY_LIBRARIES)
        set(stub TRUE)
      endif()
    endforeach()
    if(stub)
      # Remembered for the package, whose dependencies must name the
      # libraries the program opens without linking them (cmake/Package.cmake).
      set_property(GLOBAL APPEND PROPERTY ORLENTIS_LAZY_LIBRARY_FILES ${path})
      _orlentis_lazy_stubs(${path} source taken)
      list(APPEND sources ${source})
    else()
      list(APPEND linked ${path})
    endif()
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC OrlentisLazyLoader ${linked})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${linked})
  endif()
  # Only the include folders that exist: some packages' .pc files name more.
  set(includes)
  foreach(dir IN LISTS ${L_PREFIX}_INCLUDE_DIRS)
    if(EXISTS ${dir})
      list(APPEND includes ${dir})
    endif()
  endforeach()
  target_include_directories(${target} SYSTEM INTERFACE ${includes})
  target_compile_options(${target} INTERFACE ${${L_PREFIX}_CFLAGS_OTHER})
  add_library(OrlentisLazy::${name} ALIAS ${target})
endfunction()
