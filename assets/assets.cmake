# Builds the embedded resources: our icon font from its SVG sources, PNGs rendered from our SVG
# sources, the Debian fonts, and the committed SVG images, all compiled into one rcc source.
# Included from src/CMakeLists.txt so that the generated files live in the library's directory.

set(TOVI_ASSETS_DIR ${PROJECT_SOURCE_DIR}/assets)
set(TOVI_GEN_DIR ${PROJECT_BINARY_DIR}/generated)
set(_qrc_entries "")
set(_qrc_deps "")

macro(tovi_qrc_add alias path)
  string(APPEND _qrc_entries "    <file alias=\"${alias}\">${path}</file>\n")
  list(APPEND _qrc_deps ${path})
endmacro()

# Icon font, built deterministically by fontforge from our own glyph drawings.
file(GLOB _font_sources CONFIGURE_DEPENDS ${TOVI_ASSETS_DIR}/fonts/tovi-font-src/*.svg)
set(_icon_font ${TOVI_GEN_DIR}/fonts/tovi-font.ttf)
add_custom_command(
  OUTPUT ${_icon_font}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVI_GEN_DIR}/fonts
  COMMAND fontforge -quiet -lang=py -script ${PROJECT_SOURCE_DIR}/scripts/build_font.py
          ${TOVI_ASSETS_DIR}/fonts/tovi-font-src ${_icon_font}
  DEPENDS ${_font_sources} ${PROJECT_SOURCE_DIR}/scripts/build_font.py
  COMMENT "Building the icon font"
  VERBATIM)
tovi_qrc_add(assets/fonts/tovi-font.ttf ${_icon_font})

# Fonts from Debian packages. Debian ships no Medium cut of Open Sans; Semibold stands in.
set(_open_sans /usr/share/fonts/truetype/open-sans)
tovi_qrc_add(assets/fonts/OpenSans-Regular.ttf ${_open_sans}/OpenSans-Regular.ttf)
tovi_qrc_add(assets/fonts/OpenSans-Bold.ttf ${_open_sans}/OpenSans-Bold.ttf)
tovi_qrc_add(assets/fonts/OpenSans-Italic.ttf ${_open_sans}/OpenSans-Italic.ttf)
tovi_qrc_add(assets/fonts/OpenSans-Medium.ttf ${_open_sans}/OpenSans-Semibold.ttf)
tovi_qrc_add(assets/fonts/fontawesome-webfont.ttf
  /usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf)

# The change log the settings page shows.
tovi_qrc_add(assets/changelog ${TOVI_ASSETS_DIR}/changelog)

# Committed images (SVG and anything else that needs no rendering).
file(GLOB_RECURSE _images CONFIGURE_DEPENDS RELATIVE ${TOVI_ASSETS_DIR} ${TOVI_ASSETS_DIR}/images/*)
foreach(_img ${_images})
  tovi_qrc_add(assets/${_img} ${TOVI_ASSETS_DIR}/${_img})
endforeach()

# PNGs rendered from SVG sources: lines of "source.svg output/path.png width height".
set(_png_list ${TOVI_ASSETS_DIR}/images-src/png-list.txt)
if(EXISTS ${_png_list})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_png_list})
  file(STRINGS ${_png_list} _png_lines REGEX "^[^#].*")
  foreach(_line ${_png_lines})
    string(REGEX REPLACE "[ \t]+" ";" _parts "${_line}")
    list(LENGTH _parts _n)
    if(NOT _n EQUAL 4)
      continue()
    endif()
    list(GET _parts 0 _src)
    list(GET _parts 1 _out)
    list(GET _parts 2 _w)
    list(GET _parts 3 _h)
    set(_out_abs ${TOVI_GEN_DIR}/images/${_out})
    get_filename_component(_out_dir ${_out_abs} DIRECTORY)
    add_custom_command(
      OUTPUT ${_out_abs}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_out_dir}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
              $<TARGET_FILE:svg2png> ${TOVI_ASSETS_DIR}/images-src/${_src} ${_out_abs} ${_w} ${_h}
      DEPENDS svg2png ${TOVI_ASSETS_DIR}/images-src/${_src}
      VERBATIM)
    tovi_qrc_add(assets/images/${_out} ${_out_abs})
  endforeach()
endif()

# Link detection: Autolinker.js, pinned in assets/autolinker and installed into the build tree by
# scripts/setup.sh (never into git), made into one module with our configuration.
set(_autolinker_js ${PROJECT_BINARY_DIR}/npm/autolinker/node_modules/autolinker/dist/autolinker.js)
if(EXISTS ${_autolinker_js})
  set(_autolinker_mjs ${TOVI_GEN_DIR}/scripts/autolinker.mjs)
  add_custom_command(
    OUTPUT ${_autolinker_mjs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVI_GEN_DIR}/scripts
    COMMAND ${CMAKE_COMMAND} -DINPUT=${_autolinker_js} -DCONFIG=${TOVI_ASSETS_DIR}/autolinker/linkify.js
            -DOUTPUT=${_autolinker_mjs} -P ${TOVI_ASSETS_DIR}/autolinker/make-module.cmake
    DEPENDS ${_autolinker_js} ${TOVI_ASSETS_DIR}/autolinker/linkify.js
            ${TOVI_ASSETS_DIR}/autolinker/make-module.cmake
    COMMENT "Making the link detection module"
    VERBATIM)
  list(APPEND TOVI_EXTRA_SCRIPTS ${_autolinker_mjs})
else()
  message(WARNING "Autolinker is not installed in ${PROJECT_BINARY_DIR}/npm (scripts/setup.sh does it): "
                  "comments will show their addresses without links")
endif()

# Scripts fetched by the set-up (npm), when present in the build tree.
foreach(_script ${TOVI_EXTRA_SCRIPTS})
  get_filename_component(_name ${_script} NAME)
  tovi_qrc_add(assets/scripts/${_name} ${_script})
endforeach()

set(_qrc ${TOVI_GEN_DIR}/assets.qrc)
file(WRITE ${_qrc}.in "<!DOCTYPE RCC><RCC version=\"1.0\">\n  <qresource prefix=\"/\">\n${_qrc_entries}  </qresource>\n</RCC>\n")
configure_file(${_qrc}.in ${_qrc} COPYONLY)

set(TOVI_ASSETS_CPP ${TOVI_GEN_DIR}/qrc_assets.cpp)
add_custom_command(
  OUTPUT ${TOVI_ASSETS_CPP}
  COMMAND Qt5::rcc --name assets --output ${TOVI_ASSETS_CPP} ${_qrc}
  DEPENDS ${_qrc} ${_qrc_deps}
  COMMENT "Compiling the embedded resources"
  VERBATIM)
