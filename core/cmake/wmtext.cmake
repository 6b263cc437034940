# The six watermark faces (OFL, see core/data/fonts/OFL-*.txt), linked into
# the library in the order of their face indices.
set(wm_fonts "${CMAKE_CURRENT_LIST_DIR}/../data/fonts")
vanteq_embed(vanteq_core wm_font_sarabun_regular "${wm_fonts}/Sarabun_400Regular.ttf")
vanteq_embed(vanteq_core wm_font_sarabun_bold "${wm_fonts}/Sarabun_700Bold.ttf")
vanteq_embed(vanteq_core wm_font_noto_sans_thai_regular "${wm_fonts}/NotoSansThai_400Regular.ttf")
vanteq_embed(vanteq_core wm_font_noto_sans_thai_bold "${wm_fonts}/NotoSansThai_700Bold.ttf")
vanteq_embed(vanteq_core wm_font_noto_sans_regular "${wm_fonts}/NotoSans_400Regular.ttf")
vanteq_embed(vanteq_core wm_font_noto_sans_bold "${wm_fonts}/NotoSans_700Bold.ttf")
