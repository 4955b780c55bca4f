# The engine's folders include one another only down the layers: each drawing
# back end (d3d11/, d3d9/, soft/) stands beside the others and includes none
# of them, and core/ includes no other engine folder. Run with
# -DENGINE_SRC=<engine/src>; fails listing every include that breaks a rule.
set(rules
  "d3d11|soft/ d3d9/"
  "d3d9|soft/ d3d11/"
  "soft|d3d11/ d3d9/ graphics/ filter/ font/ model/ movie/ system/ window/"
  "core|codec/ text/ file/ image/ graphics/ d3d11/ d3d9/ soft/ input/ font/ sound/ filter/ movie/ model/ network/ system/ window/")
set(broken)
foreach(rule ${rules})
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 forbidden)
  string(REPLACE " " ";" forbidden "${forbidden}")
  file(GLOB_RECURSE sources ${ENGINE_SRC}/${folder}/*.h ${ENGINE_SRC}/${folder}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line ${includes})
      foreach(other ${forbidden})
        if(line MATCHES "\"${other}")
          file(RELATIVE_PATH name ${ENGINE_SRC} ${source})
          list(APPEND broken "${name}: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(broken)
  string(REPLACE ";" "\n  " text "${broken}")
  message(FATAL_ERROR "includes that run across or up the layers:\n  ${text}")
endif()
