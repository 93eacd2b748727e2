# Runs the layering check on small generated trees: a clean one passes; an include from a lower
# folder into a higher one of the same library (also between the interface's folders), a file
# directly in ui/, and two folders of one level that include each other, fail with the file and
# line of each offending include.
set(root ${WORK_DIR}/layering-trees)
file(REMOVE_RECURSE ${root})

# Writes ${tree}/${file}: a header whose lines 2, 3, ... include the headers given.
function(plant tree file)
  set(text "#pragma once\n")
  foreach(header IN LISTS ARGN)
    string(APPEND text "#include \"${header}\"\n")
  endforeach()
  file(WRITE ${root}/${tree}/${file} "${text}")
endfunction()

# Every tree starts from the same clean one: each folder includes only folders below it, and
# preferences includes devices, the other folder of its level, one way.
function(clean tree)
  plant(${tree} platform/Clock.h)
  plant(${tree} audio/Engine.h platform/Clock.h)
  plant(${tree} devices/Device.h audio/Engine.h)
  plant(${tree} preferences/Store.h audio/Engine.h devices/Device.h)
  plant(${tree} pipeline/Row.h devices/Device.h preferences/Store.h)
  plant(${tree} ui/design/Tokens.h pipeline/Row.h)
  plant(${tree} ui/panel/Panel.h ui/design/Tokens.h)
  plant(${tree} app/main.cpp ui/panel/Panel.h)
endfunction()

# Runs the check on ${tree}; it must pass, or fail with every text given in its report.
function(expect tree)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root}/${tree} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(NOT ARGN AND NOT result EQUAL 0)
    message(SEND_ERROR "${tree}: the check fails on a clean tree:\n${report}")
  elseif(ARGN AND result EQUAL 0)
    message(SEND_ERROR "${tree}: the check passes:\n${report}")
  endif()
  foreach(text IN LISTS ARGN)
    string(FIND "${report}" "${text}" found)
    if(found EQUAL -1)
      message(SEND_ERROR "${tree}: the report does not name '${text}':\n${report}")
    endif()
  endforeach()
endfunction()

clean(clean)
expect(clean)

clean(upward)
plant(upward devices/Output.h audio/Engine.h pipeline/Row.h)
expect(upward "devices/Output.h:3 includes pipeline/Row.h")

clean(ui-upward)
plant(ui-upward ui/design/Motion.h pipeline/Row.h ui/panel/Panel.h)
expect(ui-upward "ui/design/Motion.h:3 includes ui/panel/Panel.h")

clean(ui-flat)
plant(ui-flat ui/Loose.h ui/design/Tokens.h)
expect(ui-flat "ui/Loose.h: folder 'ui' belongs to no layer")

clean(mutual)
plant(mutual devices/Output.h platform/Clock.h preferences/Store.h)
expect(mutual "devices/Output.h:3" "preferences/Store.h:3")
