# The layers of the program: one library per folder, from the bottom up. Each line names a folder
# and the folders its code may include and link; nothing else is reachable from it. The table is
# read by CMake (below) and by scripts/check_layers.py, which fails the test command on an
# #include that crosses it. LAYERS.md beside this file says why each folder sits where it does.
#
#        folder   may use
ox_layer(platform)
ox_layer(hive     platform)
ox_layer(report   platform)
ox_layer(db       platform report)
ox_layer(detect   platform report db)
ox_layer(files    platform report db detect)
ox_layer(mbr      platform report db detect files)
ox_layer(kernel   platform report db detect)
ox_layer(proc     platform report db detect files kernel)
ox_layer(reg      platform hive report db detect files)
ox_layer(ui       platform report detect)
ox_layer(app      platform hive report db detect files mbr kernel proc reg ui)
