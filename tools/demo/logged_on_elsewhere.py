#!/usr/bin/python3
"""A user's account logged on from a second home while the first holds
unposted work, and the first brought back to the session's version after
another user removed, renamed and added clips.

    logged_on_elsewhere.py --build BUILD_FOLDER [--deadline SECONDS] [--keep]

Two users on the stand-in server, each with a host and the built
VesmarControl, as two_users.py starts them. Ann creates a session and posts a
project with the clip "Keys"; bob receives it and posts his clips "Riff" and
"BobGone". Then:

- ann adds the clip "Unposted" and renames "Keys" to "Keys mine", and posts
  neither. Her account logs on from a second home (a host and VesmarControl of
  their own, with the same account): the server logs her first logon off.
  Her first host hears the server's reason, and her project stays: no
  project deletion, and her handles to the unposted and the posted clip
  still answer. The second home then ends;
- while ann is logged off, bob renames "Riff" to "Riff 2", removes "BobGone"
  and adds "BobNew". Ann logs on again (a new VesmarControl), loads the
  session and receives: her project holds bob's rename and his new clip, her
  own unposted clip and rename, and no longer "BobGone", whose removal her
  host is told of.

Every wait ends by the deadline. Exits 0 only when every step held, 77 when a
prerequisite is missing.
"""

import os
import sys
import time
import urllib.parse

from lost_control import control_pid, scenario_main, scenario_users, start_and_log_on
from relaunch_and_outage import STEP_SECONDS, Scenario
from two_users import DemoFailed, User, check_prerequisites, quoted, tree_of

USERS = (('ann', 'ann-secret', 7), ('bob', 'bob-secret', 8))
SESSION_NAME = 'Elsewhere'
# What the stand-in names as its reason for logging an older logon off.
ELSEWHERE_REASON = 'Logged on elsewhere'


def clip_ids(driver, user):
    """The user's clips: name -> id."""
    nodes, _ = tree_of(driver, user)
    return {name: object_id for _, kind, object_id, name in nodes if kind == 'clip'}


def value_of(driver, user, handle, what):
    words = driver.ask(user, 'get %s name' % handle, 'value %s name ' % handle, what)
    return urllib.parse.unquote(words[3])


def logged_on_elsewhere(scenario, cast, ann):
    """Ann's account logs on from a second home: her first logon is logged off
    with the server's reason and keeps her project with its unposted work."""
    driver = scenario.driver
    since = ann.mark()
    second = cast.add(User('ann', 'ann-secret', os.path.join(cast.work, 'second-home'),
                           cast.arguments.build, scenario.stand_in.ports),
                      'ann\'s second home\'s')
    start_and_log_on(driver, second, USERS[0][2], cast.arguments.build)
    line = scenario.within(ann, 'OnLoggedOff', 'ann\'s log-off by the server', since)
    reason = urllib.parse.unquote(line.split(' ', 1)[1]) if ' ' in line else ''
    if reason != ELSEWHERE_REASON:
        raise DemoFailed('ann\'s first host was logged off with "%s", not the server\'s "%s"'
                         % (reason, ELSEWHERE_REASON))
    scenario.clock.say('ann logged on from a second home; her first host heard "%s"' % reason)
    driver.pump(0.5)
    scenario.no_project_deleted(ann, since, 'the log-off by the server')
    for handle, name in (('u', 'Unposted'), ('k', 'Keys mine')):
        shown = value_of(driver, ann, handle, 'ann\'s clip %s after the log-off' % handle)
        if shown != name:
            raise DemoFailed('ann\'s clip %s after the log-off is "%s", not "%s"'
                             % (handle, shown, name))
    scenario.clock.say('ann\'s project stays with her unposted clip and rename')
    # The second home ends: its host closes its VesmarControl.
    second.send('delete')
    scenario.lost.wait_for(second, lambda: control_pid(second) is None,
                           'the end of the second home\'s VesmarControl')


def removed_while_logged_off(scenario, ann, bob, ids):
    """Bob renames, removes and adds clips while ann is logged off; once she
    loads the session again her project matches the session, her unposted
    work beside it."""
    driver = scenario.driver
    bob.send('set %s name %s' % (ids['Riff'], quoted('Riff 2')))
    bob.send('remove %s' % ids['BobGone'])
    scenario.post_clip(bob, 'n', 'BobNew')
    scenario.clock.say('bob renamed "Riff", removed "BobGone" and added "BobNew"')
    since = ann.mark()
    killed = scenario.lost.kill(ann, 'once logged off, to log on again')
    scenario.relaunch_and_join(ann, USERS[0][2], killed)
    driver.ask(ann, 'enable-post-receive', 'done enable-post-receive',
               'ann\'s receiving after logging on again')
    wanted = ['BobNew', 'Keys mine', 'Riff 2', 'Unposted']
    end = time.monotonic() + STEP_SECONDS
    while True:
        names = scenario.clip_names(ann)
        if names == wanted:
            break
        if time.monotonic() > end or scenario.clock.left() <= 0:
            raise DemoFailed('ann\'s clips after loading the session again are %s, not %s'
                             % (names, wanted))
        driver.pump(0.3)
    told = 'OnDeleteClip %s' % ids['BobGone']
    if not any(line.startswith(told) for line in ann.lines()[since:]):
        raise DemoFailed('ann\'s host was not told that "BobGone" went')
    scenario.no_project_deleted(ann, since, 'loading the session again')
    scenario.clock.say('ann loaded the session again: clips %s; her host heard "BobGone" go'
                       % names)


def run(arguments, clock, work, groups):
    check_prerequisites(arguments.build)
    with scenario_users(arguments, clock, work, groups) as cast:
        scenario, project = Scenario.started(cast, USERS, SESSION_NAME)
        driver = scenario.driver
        ann, bob = cast.users
        scenario.post_clip(ann, 'k', 'Keys')

        since = bob.mark()
        driver.ask(bob, 'load-session %d' % scenario.session,
                   'OnSessionLoaded %d ' % scenario.session, 'bob\'s join')
        bob.send('enable-post-receive')
        scenario.within(bob, 'OnCreateProjectComplete', 'bob\'s project', since)
        driver.ask(bob, 'handle p %s project' % project, 'echo bob-project')
        # Bob's own clips, which only he may change.
        bob.send('new clip g p')
        bob.send('set g name BobGone')
        scenario.post_clip(bob, 'c', 'Riff')
        scenario.clips_arrive(ann, ['BobGone', 'Keys', 'Riff'], 'ann\'s project')
        ids = clip_ids(driver, bob)

        ann.send('new clip u p')
        ann.send('set u name Unposted')
        # Her host has made the unposted work before her second home logs on.
        driver.ask(ann, 'set k name %s' % quoted('Keys mine'), 'echo ann-unposted')
        logged_on_elsewhere(scenario, cast, ann)
        removed_while_logged_off(scenario, ann, bob, ids)


if __name__ == '__main__':
    sys.exit(scenario_main(run, __doc__, 90, 'vesmar-elsewhere-'))
