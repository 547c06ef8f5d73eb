#!/usr/bin/python3
"""A VesmarControl that cannot start, and one relaunched again and again:
the host always hears how its launch went, and only one runs.

    control_start_failures.py --build BUILD_FOLDER [--deadline SECONDS] [--keep]

One user on the stand-in server, with a host and the built VesmarControl, as
two_users.py starts them; then:

- the program the host launches dies of a signal at its start: the host hears
  the failed logon within a few seconds, with a reason;
- the user's preference store "registry.db" holds text: VesmarControl says the
  store is damaged (not that the disk may be full) and ends, and the host
  hears the failed logon within a few seconds, with that reason;
- the store repaired, the host launches VesmarControl, which logs on, and
  launches it again and again: each new one logs on, and the one it replaced
  ends, so that one VesmarControl runs.

Every wait ends by the deadline. Exits 0 only when every step held, 77 when a
prerequisite is missing.
"""

import os
import sys
import time
import urllib.parse

from lost_control import (control_pid, controls_running, run_hosts_until, scenario_main,
                          scenario_users)
from two_users import VENDOR_VERSION, DemoFailed, Driver, User, check_prerequisites, quoted

ACCOUNT = ('ann', 'ann-secret', 7)
# How long the host may wait to hear how a launch went.
HEARD_SECONDS = 5
# How long a logon or a replaced program's end may take.
STEP_SECONDS = 20
RELAUNCHES = 4


class Scenario:
    def __init__(self, clock, driver, user, build):
        self.clock = clock
        self.driver = driver
        self.user = user
        self.build = build

    def within(self, text, what, since, seconds):
        """The user's host line holding the text after `since`, waited for
        at most `seconds` while the host runs its loop."""
        end = time.monotonic() + seconds
        while True:
            for line in self.user.lines()[since:]:
                if text in line:
                    return line
            if time.monotonic() > end or self.clock.left() <= 0:
                raise DemoFailed('no %s within %d s' % (what, seconds))
            self.user.tick()
            time.sleep(0.02)

    def launch(self, program):
        since = self.user.mark()
        self.user.send('chooser %s' % quoted(program))
        self.user.send('launch')
        return since

    def failed_logon(self, since, what):
        """The host heard the launch fail, with a reason: the reason."""
        line = self.within('OnLoggedOff', 'word of the %s' % what, since, HEARD_SECONDS)
        reason = urllib.parse.unquote(line.split(' ', 1)[1]) if ' ' in line else ''
        if not reason.strip():
            raise DemoFailed('the %s was heard without a reason: %s' % (what, line))
        if any(l.startswith('OnLoggedOn') for l in self.user.lines()[since:]):
            raise DemoFailed('the %s was heard as a logon' % what)
        self.clock.say('the host heard the %s: "%s"' % (what, reason))
        return reason

    def crash_at_start(self, work):
        program = os.path.join(work, 'crashing')
        with open(program, 'w') as file:
            file.write('#!/bin/sh\nkill -SEGV $$\n')
        os.chmod(program, 0o700)
        since = self.launch(program)
        self.failed_logon(since, 'crash at the start')

    def damaged_store(self):
        store = os.path.join(self.user.home, 'registry.db')
        control_lines = len(self.user.lines(self.user.control_lines))
        since = self.launch(os.path.join(self.build, 'apps', 'VesmarControl'))
        reason = self.failed_logon(since, 'start on a damaged store')
        said = self.user.lines(self.user.control_lines)[control_lines:]
        for words, where in ((reason, 'the host\'s reason'), ('\n'.join(said), 'VesmarControl')):
            if store not in words or 'damaged' not in words:
                raise DemoFailed('%s does not name the damaged store: %s' % (where, words))
            if 'full' in words:
                raise DemoFailed('%s blames a full disk: %s' % (where, words))
        run_hosts_until(self.clock, self.driver, lambda: not controls_running(self.user),
                        'end of the VesmarControl on the damaged store')
        self.clock.say('VesmarControl said: %s' % ' / '.join(line for line in said if line))

    def relaunched(self, count):
        program = os.path.join(self.build, 'apps', 'VesmarControl')
        replaced = None
        for launch in range(count + 1):
            since = self.launch(program)
            line = self.within('OnLoggedOn', 'logon of launch %d' % (launch + 1), since,
                               STEP_SECONDS)
            if int(line.split()[3]) != ACCOUNT[2]:
                raise DemoFailed('launch %d logged on as %s' % (launch + 1, line))
            end = time.monotonic() + STEP_SECONDS
            while len(controls_running(self.user)) != 1:
                if time.monotonic() > end or self.clock.left() <= 0:
                    raise DemoFailed('after launch %d these VesmarControl run: %s'
                                     % (launch + 1, controls_running(self.user)))
                self.user.tick()
                time.sleep(0.05)
            running = control_pid(self.user)
            if running == replaced:
                raise DemoFailed('launch %d left the earlier VesmarControl alone' % (launch + 1))
            replaced = running
        self.clock.say('%d launches in a row: each logged on, and one VesmarControl runs'
                       % (count + 1))


def run(arguments, clock, work, groups):
    check_prerequisites(arguments.build)
    with scenario_users(arguments, clock, work, groups) as cast:
        stand_in = cast.start_stand_in([ACCOUNT])
        name, password, _ = ACCOUNT
        # The store holds text before the host's library or any program opens it.
        home = os.path.join(work, name)
        os.makedirs(home, mode=0o700)
        store = os.path.join(home, 'registry.db')
        with open(store, 'w') as file:
            file.write('server=127.0.0.1\nthis is no preference database\n')
        user = cast.add(User(name, password, work, arguments.build, stand_in.ports))
        driver = Driver(clock, cast.users)
        user.send('create 4 %s' % VENDOR_VERSION)
        user.send('notify-window')
        scenario = Scenario(clock, driver, user, arguments.build)

        scenario.crash_at_start(work)
        scenario.damaged_store()
        for path in (store, store + '-wal', store + '-shm'):
            if os.path.exists(path):
                os.remove(path)
        clock.say('the damaged store was removed')
        scenario.relaunched(RELAUNCHES)


if __name__ == '__main__':
    sys.exit(scenario_main(run, __doc__, 90, 'vesmar-start-'))
