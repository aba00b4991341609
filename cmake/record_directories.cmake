# Run by make install before it installs anything: each directory it is about to create
# (a missing destination and its missing parents) is added to the record that make
# uninstall reads, so that those directories go again once they are empty. The record
# grows across installs until an uninstall; CPack's own staging installs are left out.
if("$ENV{DESTDIR}" MATCHES "/_CPack_Packages/")
  return()
endif()
set(created "")
if(EXISTS "${MURVANE_CREATED_DIRECTORIES}")
  file(STRINGS "${MURVANE_CREATED_DIRECTORIES}" created)
endif()
foreach(destination ${MURVANE_DESTINATIONS})
  set(directory "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${destination}")
  while(NOT EXISTS "${directory}")
    list(APPEND created "${directory}")
    get_filename_component(directory "${directory}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES created)
list(JOIN created "\n" text)
file(WRITE "${MURVANE_CREATED_DIRECTORIES}" "${text}")
