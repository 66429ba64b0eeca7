# The layer rules, kept by the build: sources include other folders' headers as "folder/file.h"
# from the top of the tree, and no target gets the top of the tree as include folder. Each folder
# that others may include is reachable only through its own include root (a folder in the build
# tree holding a link to that one source folder), which its target hands on to what links it. So
# a target can include only the folders of the targets it links, and a link against the rules
# shows in the CMakeLists. scripts/checklayers.sh checks the include lines themselves (a "../"
# path reaches around any include folder).

# logonspy_layer_root(TARGET SCOPE FOLDER): TARGET (PUBLIC, INTERFACE or PRIVATE) gets the include
# root of the source folder FOLDER (e.g. platform, quarn/data), so that "FOLDER/x.h" resolves.
function(logonspy_layer_root target scope folder)
  string(REPLACE "/" "_" name ${folder})
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
endfunction()
