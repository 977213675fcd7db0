#!/usr/bin/env bash
# Runs one test program (or one of its cases) on a virtual X server of its own. Cases run side by
# side, so each starts its search for a free server number at a random place: servers started at
# the same moment from the same number would take the same one, and all but one fail to start.
exec xvfb-run -a -n $((4400 + RANDOM % 3000)) -s "-noreset -screen 0 1920x1080x24" "$@"
