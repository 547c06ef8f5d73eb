#!/usr/bin/python3
"""A server that keeps an answer back and a preference store another program
keeps busy: the user's control application keeps answering its host.

    slow_server_and_store.py --build BUILD_FOLDER [--deadline SECONDS] [--keep]

Two users on the stand-in server, each with a host and the built
VesmarControl, as two_users.py starts them; each user's network preferences
give the library and the control application a short control-message
time-out (CONTROL_SECONDS), so that a control application kept busy for that
long would be dropped as silent within the run.

- A slow server: ann posts while the stand-in keeps the answer to her
  commit; her host then loads the session again, and later disables
  receiving, each while the answer is still kept. Each call returns without
  a throw, the library never logs off, the control application stays the
  same process, and once the answer is let go the post ends and the next
  post goes out.
- A busy store: another program (an sqlite3 connection here) holds an open
  exclusive transaction on bob's registry.db while bob's host launches his
  control application, joins ann's session, receives it and posts. The
  launch logs bob on (no exit with a full disk), and the post goes out.

Exits 0 only when every step held, 77 when a prerequisite is missing.
"""

import os
import sqlite3
import sys

from lost_control import (control_pid, create_session, join_and_receive, run_hosts_until,
                          scenario_main, scenario_users, start_and_log_on, start_project)
from two_users import DemoFailed, Driver, check_prerequisites, logged_on, quoted

USERS = (('ann', 'ann-secret', 7), ('bob', 'bob-secret', 8))
SESSION_NAME = 'Slow'
# The library's wait for its control application and the control
# application's wait for a subscription's reply.
CONTROL_SECONDS = 6
# The library's network preferences, and the control application's.
NETWORK_PREFS_KEYS = ('Software\\Vesmar Network\\VesmarControl\\2.7\\NetPrefs',
                      'Software\\Vesmar Network\\VesmarDelivery\\1.2\\NetPrefs')
STRING_KIND = 1
# The request that commits a post.
POST_COMPLETE_REQUEST = 45
SUCCEEDED = '0x00000000'


def write_network_prefs(home, settings, keys=NETWORK_PREFS_KEYS):
    """The user's network preferences as name=value words, for the library
    and the control application (or those of `keys`), in the preference
    database both open, in the write-ahead mode they leave it in."""
    path = os.path.join(home, 'registry.db')
    database = sqlite3.connect(path)
    with database:
        database.execute('PRAGMA journal_mode=WAL')
        database.execute('CREATE TABLE IF NOT EXISTS keys(path TEXT PRIMARY KEY COLLATE NOCASE)')
        database.execute('CREATE TABLE IF NOT EXISTS vals(path TEXT COLLATE NOCASE, '
                         'name TEXT COLLATE NOCASE, kind INTEGER NOT NULL, '
                         'data BLOB NOT NULL, PRIMARY KEY(path, name))')
        for key in keys:
            parts = key.split('\\')
            for end in range(1, len(parts) + 1):
                database.execute('INSERT OR IGNORE INTO keys(path) VALUES(?)',
                                 ('\\'.join(parts[:end]),))
            database.execute('INSERT OR REPLACE INTO vals(path, name, kind, data) '
                             'VALUES(?, ?, ?, ?)',
                             (key, 'More Netpref', STRING_KIND, settings.encode() + b'\0'))
    database.close()
    os.chmod(path, 0o600)


class BusyStore:
    """Another program's open exclusive transaction on a user's store."""

    def __init__(self, home):
        self.database = sqlite3.connect(os.path.join(home, 'registry.db'),
                                        isolation_level=None, timeout=0)
        self.database.execute('BEGIN EXCLUSIVE')

    def release(self):
        if self.database:
            self.database.execute('ROLLBACK')
            self.database.close()
            self.database = None


class SlowServerAndStore:
    def __init__(self, clock, driver, stand_in):
        self.clock = clock
        self.driver = driver
        self.stand_in = stand_in

    def wait_for(self, condition, what):
        run_hosts_until(self.clock, self.driver, condition, what)

    def still_logged_on(self, user, since, pid, what):
        """Neither a log-off nor another control application since `since`,
        and the library says it is logged on."""
        words = self.driver.ask(user, 'state', 'state ', '%s\'s state' % user.name)
        gone = [line for line in user.lines()[since:] if line.startswith('OnLoggedOff')]
        if gone or 'logged-on=1' not in words or control_pid(user) != pid:
            raise DemoFailed('%s\'s control application was dropped %s: %s'
                             % (user.name, what, gone or ' '.join(words)))

    def receive_again(self, user, project):
        """Receiving again, until the project is at hand again under the
        handle p."""
        self.driver.ask(user, 'enable-post-receive', 'done enable-post-receive',
                        '%s\'s receiving again' % user.name)
        attempt = 0
        while True:
            attempt += 1
            since = user.mark()
            user.send('handle p %s project' % project)
            user.send('get p name')
            user.send('echo project-probe%d' % attempt)
            self.driver.wait(user, 'echo project-probe%d' % attempt, 'the project', since,
                             fail_on_throw=False)
            if any(line.startswith('value p name ') for line in user.lines()[since:]):
                return
            self.driver.pump(0.2)

    def post(self, user, what):
        words = self.driver.ask(user, 'post', 'OnPostComplete', what)
        if words[1] != SUCCEEDED:
            raise DemoFailed('%s failed: %s' % (what, ' '.join(words)))

    def first_post(self, user, number, build, session_name):
        """The user's host started and logged on; it creates a session and
        posts a project "Demo" with a clip: the session's number and the
        project's id."""
        start_and_log_on(self.driver, user, number, build)
        session = create_session(self.driver, user, session_name)
        project = start_project(self.driver, user, True)
        self.driver.ask(user, 'new clip c p', 'new clip c ')
        self.post(user, '%s\'s first post' % user.name)
        return session, project

    def call_while_commit_kept(self, user, call):
        """The user posts a change while the stand-in keeps the commit's
        answer, and the host makes the call meanwhile."""
        pid = control_pid(user)
        # A new clip, the user's own: something to post.
        self.driver.ask(user, 'new clip k p', 'new clip k ')
        user.send('set k name %s' % quoted(call))
        self.stand_in.command(cmd='next_answer', type=POST_COMPLETE_REQUEST, action='withhold')
        since = user.mark()
        user.send('post')
        self.wait_for(lambda: any(held['type'] == POST_COMPLETE_REQUEST for held in
                                  self.stand_in.command(cmd='held')['held']),
                      'commit of %s\'s post' % user.name)
        self.clock.say('the stand-in keeps the answer to %s\'s commit; %s\'s host calls %s'
                       % (user.name, user.name, call))
        # A throw (the library's time-out) fails here.
        self.driver.ask(user, call, 'done %s' % call.split()[0], '%s\'s %s' % (user.name, call))
        self.still_logged_on(user, since, pid, 'by %s while the commit\'s answer was kept' % call)
        self.clock.say('%s returned, and %s\'s control application stayed logged on'
                       % (call, user.name))
        self.stand_in.command(cmd='release', type=POST_COMPLETE_REQUEST)
        line = self.driver.wait(user, 'OnPostComplete', 'the end of the kept post', since)
        self.clock.say('once the answer went out, %s\'s host heard: %s' % (user.name, line))
        self.still_logged_on(user, since, pid, 'after the kept commit\'s answer')


def run(arguments, clock, work, groups):
    check_prerequisites(arguments.build)
    with scenario_users(arguments, clock, work, groups) as cast:
        stand_in = cast.start_stand_in(USERS)
        users = cast.add_users(USERS)
        for user in users:
            write_network_prefs(user.home, 'cntl_msg_rsp_timeout=%d ' % CONTROL_SECONDS)
        driver = Driver(clock, users)
        ann, bob = users
        slow = SlowServerAndStore(clock, driver, stand_in)

        session, project = slow.first_post(ann, USERS[0][2], arguments.build, SESSION_NAME)
        clock.say('ann posted project "Demo" in session %d' % session)

        slow.call_while_commit_kept(ann, 'load-session %d' % session)
        slow.receive_again(ann, project)
        slow.call_while_commit_kept(ann, 'disable-post-receive')
        slow.receive_again(ann, project)
        driver.ask(ann, 'new clip a p', 'new clip a ')
        ann.send('set a name After')
        slow.post(ann, 'ann\'s post after the kept answers')
        clock.say('ann\'s next post went out')

        # The store is held from before bob's control application starts
        # until his post has gone out.
        store = BusyStore(bob.home)
        cast.at_end(store.release)
        clock.say('another program holds an exclusive transaction on bob\'s registry.db')
        since = bob.mark()
        bob.start(arguments.build)

        def launched():
            if bob.exited():
                raise DemoFailed('bob\'s control application ended at its launch: %s'
                                 % bob.lines(bob.control_lines)[-3:])
            return any(line.startswith('OnLoggedOn') for line in bob.lines()[since:])

        slow.wait_for(launched, 'logon of bob\'s control application')
        logged_on(driver, bob, USERS[1][2], True)
        clock.say('bob\'s control application logged on with his store busy')
        join_and_receive(driver, bob, session)
        driver.ask(bob, 'handle p %s project' % project, 'echo bob-project')
        driver.ask(bob, 'new clip b p', 'new clip b ')
        bob.send('set b name %s' % quoted('Bob'))
        slow.post(bob, 'bob\'s post with his store busy')
        clock.say('bob\'s post went out with his store busy')
        store.release()


if __name__ == '__main__':
    sys.exit(scenario_main(run, __doc__, 120, 'vesmar-slow-'))
