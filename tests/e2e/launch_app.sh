#!/bin/sh
# What the WebDriver session launches: the app, whose exit status is kept
# for the test (the driver does not report it). With ZORV_E2E_EXEC_FILE set
# the moment of the launch is kept too, in nanoseconds since the epoch.
[ -n "$ZORV_E2E_EXEC_FILE" ] && date +%s%N > "$ZORV_E2E_EXEC_FILE"
"$ZORV_E2E_BINARY" "$@"
echo $? > "$ZORV_E2E_STATUS_FILE"
