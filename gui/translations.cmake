# The English catalogue: compiled from its Linguist source into the runtime tree's gui/ folder,
# where --en loads it.
set(TARNIS_TRANSLATIONS ${CMAKE_CURRENT_LIST_DIR}/super_translate_en.ts)
set_source_files_properties(${TARNIS_TRANSLATIONS} PROPERTIES OUTPUT_LOCATION ${TARNIS_DIST_DIR}/gui)
qt5_add_translation(TARNIS_QM_FILES ${TARNIS_TRANSLATIONS})
add_custom_target(tarnis_translations ALL DEPENDS ${TARNIS_QM_FILES})
