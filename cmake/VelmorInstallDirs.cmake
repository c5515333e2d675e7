# The install layout's folders, and where an installed program finds its data and libraries
# relative to its own folder (engine/app/InstalledFiles.cpp).
include(GNUInstallDirs)
file(RELATIVE_PATH VELMOR_BIN_TO_DATA /root/${CMAKE_INSTALL_BINDIR}
     /root/${CMAKE_INSTALL_DATADIR}/velmor)
file(RELATIVE_PATH VELMOR_BIN_TO_LIBRARY /root/${CMAKE_INSTALL_BINDIR}
     /root/${CMAKE_INSTALL_LIBDIR}/velmor)
