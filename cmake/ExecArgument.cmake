# fl_exec_argument(<path> <out>): <path> as one argument of a desktop entry's Exec value, as the program's
# own entries write it (platform::execArgument): quoted whole, with " ` $ and \ escaped inside the quotes
# and % doubled (a lone % starts a field code), then the value's string escapes (\\ \n \t \r) on top, so a
# backslash in the path is written as four. Included by the install rules at install time.
function(fl_exec_argument path out)
  string(REPLACE "\\" "\\\\" quoted "${path}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(value "\"${quoted}\"")
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
