# Run by CPack after staging and before packing: adds the INSTALL text at the top of the tarball's folder.
if(CPACK_GENERATOR STREQUAL "TGZ")
    file(COPY "${CPACK_BRIVOX_INSTALL_TEXT}" DESTINATION "${CPACK_TEMPORARY_DIRECTORY}"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
