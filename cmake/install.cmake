# What `cmake --install` puts where, and the packages CPack makes of it. The development tools
# (spcwrite, test drivers) stay out. Every man page in man/ is installed.
include(GNUInstallDirs)

foreach(program spc2prn spcinfo spc2prn-traces spc2prn-tree)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
file(GLOB MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
install(FILES ${MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME spc2prn)
set(CPACK_PACKAGE_VENDOR "spc2prn developers")
set(CPACK_PACKAGE_CONTACT "spc2prn developers <spc2prn@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Converts SPC spectrum files to two-column .prn text files; explains the files")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "spc2prn converts the spectrum files listed in a control file into two-column text "
       "files, byte for byte as the batch converter it replaces. spcinfo explains spectrum "
       "files and tells whether spc2prn converts them. spc2prn-traces writes every trace of "
       "files of several traces or stored x values. spc2prn-tree converts whole folder "
       "trees, one after another or on GNU parallel or a Slurm cluster.")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The dependencies come from the programs themselves: none beyond the C library for a static
# build, the C++ runtime as well for a dynamic one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# spc2prn-tree runs serially without them; its other engines call these programs.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "parallel, slurm-client")
include(CPack)
