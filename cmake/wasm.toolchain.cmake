# Compiles for WebAssembly with Emscripten (the preset wasm):
#   cmake --preset wasm   (or -DCMAKE_TOOLCHAIN_FILE=cmake/wasm.toolchain.cmake)
# Emscripten's own toolchain file does the work; it is found through
# em-config, wherever Emscripten is installed (Debian's package, emsdk).
find_program(VORNAX21_EM_CONFIG em-config)
if(NOT VORNAX21_EM_CONFIG)
  message(FATAL_ERROR "em-config not found: the wasm build needs Emscripten (scripts/setup.sh --test installs it)")
endif()
execute_process(COMMAND ${VORNAX21_EM_CONFIG} EMSCRIPTEN_ROOT
  OUTPUT_VARIABLE emscripten_root OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed OR NOT EXISTS "${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "em-config EMSCRIPTEN_ROOT gave '${emscripten_root}', which holds no Emscripten toolchain file")
endif()
include(${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)
