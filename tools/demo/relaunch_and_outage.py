#!/usr/bin/python3
"""A user's VesmarControl killed and relaunched, and a user's link lost, while
another user keeps posting: the project is loaded, or brought up to the
session's version, and the user's unposted work is never dropped.

    relaunch_and_outage.py --build BUILD_FOLDER [--deadline SECONDS] [--keep]

Two users on the stand-in server, each with a host and the built
VesmarControl, as two_users.py starts them. Ann creates a session and posts a
project with the clip "Riff"; then:

- bob joins and enables receiving; his VesmarControl is killed while the
  server holds back the whole session's download. His host's next `launch`
  starts a new one; after loading the session again, enabling receiving must
  load the project;
- ann adds the clip "Unposted" and does not post it; her VesmarControl is
  killed, and bob posts the clip "Bobs" meanwhile. After her relaunch, loading
  the session and enabling receiving, her project holds both clips;
- ann's link to the server is dropped and her rejoin finds the session gone
  (as after a server restarted without it): she is logged off with a reason,
  and her project stays with "Unposted". Loading the session again is her
  choice: once she has, bob's next clip "Bobs 2" is in her project beside it.

Every wait ends by the deadline. Exits 0 only when every step held, 77 when a
prerequisite is missing.
"""

import sys
import time
import urllib.parse

from lost_control import (LostControl, control_pid, create_session, scenario_main,
                          scenario_users, start_project)
from two_users import DemoFailed, check_prerequisites, quoted, tree_of

USERS = (('ann', 'ann-secret', 7), ('bob', 'bob-secret', 8))
SESSION_NAME = 'Outage'
# Server request and answer types: the join and the download.
JOIN_REQUEST = 2
DOWNLOAD_REQUEST = 46
# How long a step that the library should finish at once may take: a step
# that never comes fails well before the run's deadline.
STEP_SECONDS = 20


class Scenario:
    def __init__(self, clock, driver, stand_in, lost):
        self.clock = clock
        self.driver = driver
        self.stand_in = stand_in
        self.lost = lost
        self.session = None

    @classmethod
    def started(cls, cast, accounts, session_name):
        """Each account's user logged on, and the first one's new session
        with the project "Demo" under the handle p: the scenario and the
        project's id."""
        stand_in = cast.start_stand_in(accounts)
        driver = cast.start_logged_on(accounts)
        scenario = cls(cast.clock, driver, stand_in,
                       LostControl(cast.clock, driver, stand_in, 0))
        scenario.session = create_session(driver, cast.users[0], session_name)
        return scenario, start_project(driver, cast.users[0], False)

    def within(self, user, text, what, since, seconds=STEP_SECONDS):
        """The user's line holding the text after `since`, waited for at
        most `seconds`."""
        end = time.monotonic() + seconds
        while True:
            for line in user.lines()[since:]:
                if text in line:
                    return line
            if time.monotonic() > end or self.clock.left() <= 0:
                raise DemoFailed('no %s within %d s' % (what, seconds))
            for each in self.driver.users:
                each.tick()
            time.sleep(0.02)

    def clip_names(self, user):
        nodes, _ = tree_of(self.driver, user)
        return sorted(name for _, kind, _, name in nodes if kind == 'clip')

    def clips_arrive(self, user, wanted, what):
        """The user's tree holds every wanted clip, within the step's time."""
        end = time.monotonic() + STEP_SECONDS
        while True:
            names = self.clip_names(user)
            if set(wanted) <= set(names):
                return names
            if time.monotonic() > end or self.clock.left() <= 0:
                raise DemoFailed('%s: %s\'s clips are %s, not %s' % (what, user.name, names,
                                                                      sorted(wanted)))
            self.driver.pump(0.3)

    def no_project_deleted(self, user, since, what):
        deleted = [line for line in user.lines()[since:] if line.startswith('OnDeleteProject')]
        if deleted:
            raise DemoFailed('%s: %s\'s project was deleted: %s' % (what, user.name, deleted))

    def relaunch_and_join(self, user, number, killed):
        """The host launches a new control application, which logs on; the
        user loads the session again."""
        since = user.mark()
        user.send('launch')
        self.lost.wait_for(user, lambda: control_pid(user) not in (None, killed),
                           '%s\'s new VesmarControl' % user.name)
        words = self.within(user, 'OnLoggedOn', '%s\'s logon' % user.name, since).split()
        if int(words[3]) != number:
            raise DemoFailed('%s logged on again as user %s' % (user.name, words[3]))
        self.driver.ask(user, 'load-session %d' % self.session,
                        'OnSessionLoaded %d ' % self.session, '%s\'s return' % user.name)

    def post_clip(self, user, handle, name):
        user.send('new clip %s p' % handle)
        user.send('set %s name %s' % (handle, quoted(name)))
        words = self.driver.ask(user, 'post', 'OnPostComplete', '%s\'s post of %s'
                                % (user.name, name))
        if words[1] != '0x00000000':
            raise DemoFailed('%s\'s post of %s failed: %s' % (user.name, name, ' '.join(words)))
        self.clock.say('%s posted the clip "%s"' % (user.name, name))

    def killed_during_session_download(self, bob, number, project):
        """Bob's control application is killed while his whole-session
        download is held back; the relaunched one loads the project."""
        self.driver.ask(bob, 'load-session %d' % self.session,
                        'OnSessionLoaded %d ' % self.session, 'bob\'s join')
        self.stand_in.command(cmd='next_answer', type=DOWNLOAD_REQUEST, action='withhold')
        since = bob.mark()
        bob.send('enable-post-receive')
        self.lost.wait_for(bob, lambda: any(held.get('type') == DOWNLOAD_REQUEST
                                            for held in self.stand_in.command(cmd='held')['held']),
                           'bob\'s held session download')
        killed = self.lost.kill(bob, 'while the server holds his session download')
        self.within(bob, 'OnLoggedOff', 'bob\'s log-off after the kill', since)
        self.stand_in.command(cmd='forget_answers')
        self.relaunch_and_join(bob, number, killed)
        since = bob.mark()
        bob.send('enable-post-receive')
        self.within(bob, 'OnCreateProjectComplete', 'bob\'s project after the relaunch', since)
        self.driver.ask(bob, 'handle p %s project' % project, 'echo bob-project')
        names = self.clips_arrive(bob, ['Riff'], 'bob\'s project after the relaunch')
        self.clock.say('bob\'s relaunched VesmarControl loaded the project: clips %s' % names)

    def killed_while_another_posts(self, ann, bob, number):
        """Ann's control application is killed with an unposted clip; bob
        posts meanwhile. After her relaunch her project holds both."""
        ann.send('new clip u p')
        ann.send('set u name Unposted')
        self.driver.ask(ann, 'get u name', 'value u name ', 'ann\'s unposted clip')
        since = ann.mark()
        killed = self.lost.kill(ann, 'with the unposted clip')
        self.within(ann, 'OnLoggedOff', 'ann\'s log-off after the kill', since)
        self.post_clip(bob, 'b', 'Bobs')
        clients = {client['client'] for client in self.stand_in.command(cmd='clients')['clients']}
        self.relaunch_and_join(ann, number, killed)
        self.driver.ask(ann, 'enable-post-receive', 'done enable-post-receive',
                        'ann\'s receiving after the relaunch')
        names = self.clips_arrive(ann, ['Riff', 'Unposted', 'Bobs'],
                                  'ann\'s project after the relaunch')
        self.no_project_deleted(ann, since, 'the relaunch')
        self.clock.say('after her relaunch ann\'s project holds bob\'s clip beside her unposted '
                       'one: %s' % names)
        # Ann's connection: the one her relaunch made.
        return sorted({client['client'] for client in
                       self.stand_in.command(cmd='clients')['clients']} - clients)

    def session_gone_at_rejoin(self, ann, bob, connection):
        """Ann's link is dropped and her rejoin finds no session: she is
        logged off with the reason and keeps her project."""
        self.stand_in.command(cmd='next_answer', type=JOIN_REQUEST, action='no_session')
        since = ann.mark()
        self.stand_in.command(cmd='drop', client=connection)
        line = self.within(ann, 'OnLoggedOff', 'ann\'s log-off after the rejoin', since)
        self.stand_in.command(cmd='forget_answers')
        reason = urllib.parse.unquote(line.split(' ', 1)[1]) if ' ' in line else ''
        if not reason.strip():
            raise DemoFailed('ann\'s log-off after the rejoin gives no reason: %s' % line)
        self.clock.say('ann was logged off: "%s"' % ' '.join(reason.split()))
        words = self.driver.ask(ann, 'get u name', 'value u name ', 'ann\'s unposted clip')
        self.no_project_deleted(ann, since, 'the log-off after the rejoin')
        if words[3] != 'Unposted':
            raise DemoFailed('ann\'s unposted clip after the log-off: %s' % ' '.join(words))
        self.clock.say('ann\'s project stays with her unposted clip')
        # Loading the session again is her choice; bob posts first.
        self.post_clip(bob, 'b2', 'Bobs 2')
        killed = self.lost.kill(ann, 'once logged off, to log on again')
        self.relaunch_and_join(ann, USERS[0][2], killed)
        self.driver.ask(ann, 'enable-post-receive', 'done enable-post-receive',
                        'ann\'s receiving after the outage')
        names = self.clips_arrive(ann, ['Riff', 'Unposted', 'Bobs', 'Bobs 2'],
                                  'ann\'s project after loading the session again')
        self.no_project_deleted(ann, since, 'loading the session again')
        self.clock.say('ann loaded the session again: clips %s' % names)


def run(arguments, clock, work, groups):
    check_prerequisites(arguments.build)
    with scenario_users(arguments, clock, work, groups) as cast:
        scenario, project = Scenario.started(cast, USERS, SESSION_NAME)
        driver = scenario.driver
        ann, bob = cast.users
        scenario.post_clip(ann, 'c', 'Riff')

        scenario.killed_during_session_download(bob, USERS[1][2], project)
        connection = scenario.killed_while_another_posts(ann, bob, USERS[0][2])
        if len(connection) != 1:
            raise DemoFailed('ann\'s connection is not known: %s' % connection)
        scenario.session_gone_at_rejoin(ann, bob, connection[0])


if __name__ == '__main__':
    sys.exit(scenario_main(run, __doc__, 100, 'vesmar-outage-'))
