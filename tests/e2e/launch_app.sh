#!/bin/sh
# What the WebDriver session launches: the app, whose exit status is kept
# for the test (the driver does not report it).
"$ZORV_E2E_BINARY" "$@"
echo $? > "$ZORV_E2E_STATUS_FILE"
