# Writes the GResource description of the built page: every file under
# PAGE_DIR, below PREFIX. Run with cmake -P once the page is built, since
# the asset names carry content tags known only then.
file(GLOB_RECURSE files RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"${PREFIX}\">\n")
foreach(file ${files})
  if(file MATCHES "\\.(png|jpe?g|gif|webp|woff2?)$")
    string(APPEND xml "    <file>${file}</file>\n")
  else()
    string(APPEND xml "    <file compressed=\"true\">${file}</file>\n")
  endif()
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE ${OUTPUT} "${xml}")
