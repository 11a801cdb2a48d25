# cmake -DLAYER=name -DRANK=n -DTABLE=owners.txt -DSTAMP=file -DSOURCES=a;b -P
# Refuses an include of another layer's header when that layer's rank is not
# below LAYER's, naming both; touches STAMP when every include is in order.
# The table's lines are header>layer>rank.
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${TABLE} rows)
foreach(row IN LISTS rows)
  string(REPLACE ">" ";" fields "${row}")
  list(GET fields 0 header)
  list(GET fields 1 owner)
  list(GET fields 2 ownerRank)
  string(MAKE_C_IDENTIFIER "${header}" key)
  set(owner_${key} ${owner})
  set(rank_${key} ${ownerRank})
endforeach()
set(faults "")
foreach(source IN LISTS SOURCES)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    string(MAKE_C_IDENTIFIER "${header}" key)
    if(DEFINED owner_${key} AND NOT owner_${key} STREQUAL LAYER
       AND NOT rank_${key} LESS RANK)
      string(APPEND faults "${source}: ${LAYER} (rank ${RANK}) includes ${header} of ${owner_${key}} (rank ${rank_${key}}): a layer uses only layers of a lower rank.\n")
    endif()
  endforeach()
endforeach()
# Each fault on a line of its own (a FATAL_ERROR text would be wrapped).
if(faults)
  message(NOTICE "${faults}")
  message(FATAL_ERROR "Includes out of the layer order (above).")
endif()
file(TOUCH ${STAMP})
