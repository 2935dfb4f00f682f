# Compile options of the project's own code. Third-party code (SQLite, GoogleTest) keeps its own.

function(ox_own_code target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
  if(WIN32)
    # Windows XP headers: anything newer is looked up at run time, so the program still starts
    # on older systems.
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
      _WIN32_WINNT=0x0501 WINVER=0x0501 _WIN32_IE=0x0600)
  endif()
endfunction()

if(WIN32)
  # One self-contained executable: no MinGW runtime DLLs beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

if(OX_SANITIZE AND NOT WIN32)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Coverage for the fuzz targets, which link the same library.
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()
