# Reads a CTest LastTest.log, which holds every attempt of every test with its
# output, and tells which tests failed in the end and which passed only on a
# later attempt.
#   -v show=flaky    one name a line: the tests that passed on retry
#   -v show=details  for each failed test, then each flaky one, its name and the
#                    last lines of its (last) failed attempt's output
#   -v show=skips    one line a skipped test: its name and the reason it gave
#   -v build=NAME    the build named in the headings
#   -v lines=N       how many lines of output to keep (default 40)
#   -v most=N        details of at most N tests of each kind (default 10)
BEGIN {
    if (lines == "") lines = 40
    if (most == "") most = 10
}

# A test's output comes first: it may hold any line.
capturing && /<end of output>$/ {
    capturing = 0
    rest = $0
    sub(/<end of output>$/, "", rest)
    if (rest != "") keep(rest)
    next
}
# GoogleTest prints "file:line: Skipped", then the reason on the next line.
capturing && skipReasonNext { skipReasonNext = 0; skipped[name] = $0 }
capturing && /: Skipped$/ { skipReasonNext = 1; if (!(name in skipped)) skipped[name] = "" }
capturing { keep($0); next }
/^[0-9]+\/[0-9]+ Test: / {
    name = $0
    sub(/^[0-9]+\/[0-9]+ Test: /, "", name)
    if (!(name in final)) order[++count] = name
    kept = 0
    capturing = 0
    next
}
/^Output:$/ { expectRule = 1; next }
expectRule { expectRule = 0; capturing = 1; next }
/^Test (Passed|Failed)\.$/ {
    passed = ($0 == "Test Passed.")
    if (!passed) {
        tail[name] = ""
        first = kept > lines ? kept - lines + 1 : 1
        for (i = first; i <= kept; i++) tail[name] = tail[name] ring[i % lines] "\n"
        everFailed[name] = 1
    }
    final[name] = passed ? "passed" : "failed"
}

function keep(line) {
    ++kept
    ring[kept % lines] = line
}

function section(kind, heading,    i, n, shown) {
    shown = 0
    for (i = 1; i <= count; i++) {
        n = order[i]
        if (!(n in everFailed) || final[n] != kind) continue
        if (++shown > most) continue
        printf "\n== %s: %s (%s build; last %d lines of its failed attempt's output) ==\n", heading, n, build, lines
        printf "%s", tail[n]
    }
    if (shown > most) printf "\n== ... and %d more %s tests (see the log) ==\n", shown - most, heading
}

END {
    if (show == "skips") {
        for (i = 1; i <= count; i++)
            if (order[i] in skipped)
                print order[i] ": " (skipped[order[i]] == "" ? "no reason given" : skipped[order[i]])
    } else if (show == "flaky") {
        for (i = 1; i <= count; i++)
            if ((order[i] in everFailed) && final[order[i]] == "passed") print order[i]
    } else {
        section("failed", "failed")
        section("passed", "flaky (passed on retry)")
    }
}
