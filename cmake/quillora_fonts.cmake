# Fonts of the signature appearance. No font file is kept in git: scripts/setup installs them
# (Debian packages, and npm packages into a cache outside the work tree) and the build compiles
# them into the resources as ":/fonts/<Name>.<ext>", the name being the one the program offers.

if(DEFINED ENV{QUILLORA_FONT_CACHE} AND NOT "$ENV{QUILLORA_FONT_CACHE}" STREQUAL "")
  set(_font_cache_default "$ENV{QUILLORA_FONT_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_font_cache_default "$ENV{XDG_CACHE_HOME}/quillora/fonts")
elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
  set(_font_cache_default "$ENV{HOME}/.cache/quillora/fonts")
else()
  set(_font_cache_default "${CMAKE_SOURCE_DIR}/.cache/fonts")
endif()
set(QUILLORA_FONT_CACHE "${_font_cache_default}" CACHE PATH "Folder where scripts/setup installs the npm font packages")
set(_fontsource "${QUILLORA_FONT_CACHE}/node_modules/@fontsource")

# name | file | package that brings it
set(QUILLORA_FONTS
  "Salonica|${_fontsource}/great-vibes/files/great-vibes-latin-400-normal.woff2|npm @fontsource/great-vibes"
  "Nanum|/usr/share/fonts/truetype/nanum/NanumPen.ttf|Debian fonts-nanum-extra"
  "Dancing|/usr/share/fonts/opentype/dancingscript/DancingScript-Regular.otf|Debian fonts-dancingscript"
  "Yellowtail|${_fontsource}/yellowtail/files/yellowtail-latin-400-normal.woff2|npm @fontsource/yellowtail"
  "Italiano|${_fontsource}/italianno/files/italianno-latin-400-normal.woff2|npm @fontsource/italianno"
  "Caveat|${_fontsource}/caveat/files/caveat-latin-400-normal.woff2|npm @fontsource/caveat"
  "Sans|/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf|Debian fonts-open-sans")

function(quillora_add_fonts target)
  set(files)
  foreach(entry IN LISTS QUILLORA_FONTS)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 file)
    list(GET parts 2 package)
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "Font \"${name}\" is missing (${file}, from ${package}): run scripts/setup")
    endif()
    get_filename_component(ext "${file}" LAST_EXT)
    set_source_files_properties("${file}" PROPERTIES QT_RESOURCE_ALIAS "${name}${ext}")
    list(APPEND files "${file}")
  endforeach()
  qt_add_resources(${target} quillora_fonts PREFIX "/fonts" BIG_RESOURCES FILES ${files})
endfunction()


# Text and icon fonts of the user interface and the icon font's code point table, from the npm
# packages scripts/setup installs into the cache's "ui" folder; compiled in as ":/fonts/ui/<file>".
set(_ui_modules "${QUILLORA_FONT_CACHE}/ui/node_modules")
set(QUILLORA_UI_FONTS)
foreach(weight 100 200 300 400 500 600 700 800 900)
  list(APPEND QUILLORA_UI_FONTS "${_ui_modules}/@fontsource/poppins/files/poppins-latin-${weight}-normal.woff2")
endforeach()
foreach(weight 100 200 300 400 500 600 700)
  list(APPEND QUILLORA_UI_FONTS
    "${_ui_modules}/@fontsource/ibm-plex-sans/files/ibm-plex-sans-latin-${weight}-normal.woff2")
endforeach()
foreach(style material-icons material-icons-outlined material-icons-round)
  list(APPEND QUILLORA_UI_FONTS "${_ui_modules}/@fontsource/${style}/files/${style}-latin-400-normal.woff2")
endforeach()
list(APPEND QUILLORA_UI_FONTS "${_ui_modules}/lucide-static/font/lucide.ttf"
  "${_ui_modules}/lucide-static/font/codepoints.json")

function(quillora_add_ui_fonts target)
  foreach(file IN LISTS QUILLORA_UI_FONTS)
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "User interface font file ${file} is missing: run scripts/setup")
    endif()
    get_filename_component(name "${file}" NAME)
    set_source_files_properties("${file}" PROPERTIES QT_RESOURCE_ALIAS "${name}")
  endforeach()
  qt_add_resources(${target} quillora_ui_fonts PREFIX "/fonts/ui" BIG_RESOURCES FILES ${QUILLORA_UI_FONTS})
endfunction()
