"""Runs the pages of web/ in Chromium, on the simulator's sample: behind the demo's web server, and
behind those of deploy/appliance with their passwords. For scripts/isolate: it uses the daemon's
socket. With --picture FILE it only takes a picture of the page.

usage: page_test.py BUILD-FOLDER [--picture FILE]"""

import os
import pathlib
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.common.keys import Keys

ROOT = pathlib.Path(__file__).resolve().parent.parent
APPLIANCE = ROOT / 'deploy/appliance'
BUILD = pathlib.Path(sys.argv[1]).resolve()
WORK = pathlib.Path(tempfile.mkdtemp())
PROGRAM, LIMITED = WORK / 'tzr4417.cgi', WORK / 'limits/tzr4417.cgi'  # where any user reaches them
PAGES, TREE, SOCKET = WORK / 'pages', WORK / 'tree', pathlib.Path('/tmp/cffs_uds')
PAGE, URL = 'http://127.0.0.1:8080/', 'http://127.0.0.1:8080/cgi-bin/tzr4417.cgi'
CONTACT = 'system/contact'
WHOLE = '/configuration/'
USER = {}  # whom the browser runs as, since it keeps its sandbox only without root
if os.getuid() == 0:
    nobody = pwd.getpwnam('nobody')
    USER = {'user': nobody.pw_uid, 'group': nobody.pw_gid, 'extra_groups': []}


def wait_for(condition, seconds=40):
    """Gives the condition's result, once it is true."""
    end = time.monotonic() + seconds
    while not (result := condition()):
        if time.monotonic() > end:
            raise AssertionError('It does not come true.')
        time.sleep(0.05)
    return result


def listens(port):
    tables = [pathlib.Path(f'/proc/net/{name}').read_text() for name in ('tcp', 'tcp6')]
    return re.search(f':{port:04X} [0-9A-F]+:0000 0A ', ''.join(tables))


def start(*command, **options):
    return subprocess.Popen([str(word) for word in command], **options)


def stop(process, how=signal.SIGTERM):
    process.send_signal(signal.SIGCONT)
    process.send_signal(how)
    process.wait()


class PageTest(unittest.TestCase):
    """Each test has a new tree, daemon, web server and window."""

    @classmethod
    def setUpClass(cls):
        home = pathlib.Path(tempfile.mkdtemp())
        if USER:
            os.chown(home, USER['user'], USER['group'])
        driver = start('chromedriver', '--port=9515', env={**os.environ, 'HOME': str(home)},
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **USER)
        cls.addClassCleanup(shutil.rmtree, home, ignore_errors=True)
        cls.addClassCleanup(stop, driver)
        wait_for(lambda: listens(9515))
        options = webdriver.ChromeOptions()
        for word in ['headless=new', 'disable-gpu', 'disable-quic', 'no-first-run', 'disable-sync',
                     'disable-background-networking', 'disable-component-update',
                     'window-size=1280,800', f'user-data-dir={home}/data']:
            options.add_argument(f'--{word}')
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        cls.browser = webdriver.Remote('http://127.0.0.1:9515', options=options)
        cls.browser.command_executor._commands['emulate'] = (
            'POST', '/session/$sessionId/goog/cdp/execute')
        cls.browser.set_script_timeout(60)
        cls.addClassCleanup(cls.browser.quit)

    def setUp(self):
        shutil.rmtree(WORK)
        (PAGES / 'cgi-bin').mkdir(parents=True)
        WORK.chmod(0o755)
        for file in (ROOT / 'web').iterdir():
            shutil.copy(file, PAGES)
        sample = (ROOT / 'simulator/sample.tree').read_text()
        TREE.write_text(sample)
        self.names = re.findall('^/[^ ]*', sample, re.MULTILINE)
        (PAGES / 'names.txt').write_text('\n'.join(self.names) + '\n')
        shutil.copy(BUILD / 'tzr4417.cgi', PROGRAM)
        LIMITED.parent.mkdir()
        LIMITED.symlink_to(PROGRAM)
        self.program = WORK / 'program'  # what a test may replace
        self.program.symlink_to(PROGRAM)
        self.made = ()  # the messages on the console that a test causes
        self.addCleanup(self.check_console)
        self.start_daemon()

    def start_daemon(self):
        SOCKET.unlink(missing_ok=True)
        self.daemon = start(BUILD / 'simulator/tzr4417-simulator', '--tree', TREE,
                            stdout=subprocess.DEVNULL)
        self.addCleanup(stop, self.daemon, signal.SIGKILL)
        wait_for(lambda: f'{SOCKET}\n' in pathlib.Path('/proc/net/unix').read_text())

    def serve(self, *command):
        command = command or ('lighttpd', '-D', '-f', ROOT / 'scripts/demo.conf')
        environment = {**os.environ, 'PATH': os.environ['PATH'] + ':/usr/sbin', 'TZR4417_PORT': '8080',
                       'TZR4417_ROOT': str(PAGES), 'TZR4417_CGI': str(self.program)}
        server = start(*command, env=environment, stderr=subprocess.DEVNULL)
        self.addCleanup(stop, server)
        self.addCleanup(self.browser.get, 'about:blank')
        wait_for(lambda: listens(8080))
        return server

    def open(self, page=PAGE):
        self.serve()
        self.browser.get(page)
        wait_for(lambda: self.state() == 'good')

    def check_console(self):
        for entry in self.browser.get_log('browser'):
            if entry['level'] != 'INFO':
                self.assertTrue(any(text in entry['message'] for text in self.made), entry)

    def replace_program(self, script):
        self.program.unlink()
        self.program.write_text(f'#!/bin/sh\n{script}')
        self.program.chmod(0o755)

    # What somebody sees and does

    def ask(self, script, *arguments):
        return self.browser.execute_script(f'return {script}', *arguments)

    def find(self, selector):
        return self.browser.find_element('css selector', selector)

    def state(self):
        return self.ask('document.body.dataset.state')

    def text(self, role):
        return self.ask('[...document.querySelectorAll(arguments[0])].map((e) => e.innerText)'
                        '.join("\\n")', f'[role={role}]')

    def field(self, name):
        return self.find(f'[data-name="{WHOLE}{name}"] :is(input, select, textarea)')

    def value(self, name):
        return self.field(name).get_property('value')

    def changed(self, hook='name'):
        return [name.removeprefix(WHOLE) for name in self.ask(
            '[...document.querySelectorAll(arguments[0])].map((e) => e.dataset[arguments[1]])',
            f'[data-{hook}][data-changed]', hook)]

    def route(self, name):
        return self.find(f'[data-route="{WHOLE}{name}"]').get_attribute('data-from')

    def type(self, name, *keys):
        self.field(name).send_keys(Keys.CONTROL + 'a', Keys.NULL, *keys)

    def write_as_another(self, name, value):
        fields = urllib.parse.urlencode({'write': WHOLE + name, 'value': value})
        urllib.request.urlopen(URL, fields.encode()).read()

    # The tests

    def test_shows_what_a_write_changes(self):
        self.open()
        self.assertEqual(len(self.ask('document.querySelectorAll("[data-name]")')), len(self.names))
        self.assertEqual(self.value('system/location'), 'Building 4, control room')
        self.assertEqual(self.route('encoders/venc1/input'), 'in1')
        self.find('[data-mode=single_2]').click()
        rows = wait_for(self.changed)
        self.assertEqual(len(rows), 9)
        routes = {'encoders/venc1/input': 'in2', 'encoders/venc2/input': 'in2'}
        routes |= {f'outputs/{kind}/streams/stream1/aenc': 'aenc2' for kind in ('rtsp', 'rtmp')}
        routes |= {f'outputs/ts/muxer/mux{n}/component2/encoder': 'aenc2' for n in (1, 2)}
        self.assertEqual(sorted(self.changed('route')), sorted(routes))
        self.assertEqual({name: self.route(name) for name in routes}, routes)
        words = self.text('status')
        for name in rows:
            self.assertIn(f'\n{name} ', words)
        self.assertIn('mux1/bitrate 6571789 → 6507789', words)
        self.browser.execute('emulate', {'cmd': 'Emulation.setDeviceMetricsOverride', 'params': {
            'width': 390, 'height': 800, 'deviceScaleFactor': 1, 'mobile': True}})
        self.assertEqual(self.ask('document.documentElement.scrollWidth'), 390)
        self.browser.execute('emulate', {'cmd': 'Emulation.clearDeviceMetricsOverride', 'params': {}})
        wait_for(lambda: f'{WHOLE}inputs/video/mode single_2\n' in TREE.read_text())
        self.browser.refresh()
        wait_for(lambda: self.state() == 'good')
        self.assertEqual((self.route('encoders/venc1/input'), self.changed()), ('in2', []))

    def test_is_worked_by_keyboard(self):
        self.open()
        self.type('network/ip_addr', '10.9.8.7', Keys.ENTER)
        wait_for(lambda: sorted(self.changed()) == ['network/broadcast_addr', 'network/ip_addr'])
        self.assertEqual(self.value('network/broadcast_addr'), '10.9.8.255')
        self.assertEqual(self.browser.switch_to.active_element, self.field('network/ip_addr'))
        self.type('network/ip_addr', 'x', Keys.ESCAPE)
        self.assertEqual(self.value('network/ip_addr'), '10.9.8.7')
        self.field('encoders/venc2/codec').send_keys(Keys.ARROW_DOWN)
        time.sleep(4)  # longer than a poll
        self.assertEqual(self.value('encoders/venc2/codec'), 'mjpeg')
        self.assertNotIn('venc2/codec mjpeg', TREE.read_text())
        self.field('encoders/venc2/codec').send_keys(Keys.ENTER)
        wait_for(lambda: 'encoders/venc2/codec' in self.changed())

    def test_keeps_what_was_complained_about(self):
        self.open()
        self.type(CONTACT, 'a "quoted" word', Keys.ENTER)
        wait_for(lambda: 'closing quote' in self.text('alert'))
        self.assertEqual((self.value(CONTACT), self.changed()), ('a "quoted" word', []))
        for value in ('5', '7'):  # a rule sets it if what is stored is not the sum
            self.type('outputs/ts/muxer/mux1/bitrate', value, Keys.ENTER)
            wait_for(lambda: f'bitrate = {value}.' in self.text('status') + self.text('alert'))
        self.assertIn('The appliance has not kept', self.text('alert'))
        self.assertEqual(self.value('outputs/ts/muxer/mux1/bitrate'), '6571789')

    def test_takes_any_value_as_text_from_anybody(self):
        self.open()
        markup = '<img src=x onerror="window.harmed = 1">\x01'
        self.type(CONTACT, 'half a se')
        for name in ('system/name', 'inputs/video/in1/label', 'system/language'):
            self.write_as_another(name, markup.replace('"', "'"))
        self.write_as_another('encoders/venc1/text_overlay/text', 'two\nlines')
        wait_for(lambda: self.value('encoders/venc1/text_overlay/text') == 'two\nlines')
        for shown in (self.ask('document.title'), self.ask('document.querySelector("h1").textContent'),
                      self.ask('document.querySelector("#flow li b").textContent')):
            self.assertIn("onerror='window.harmed = 1'", shown)
        self.assertIn('\x01', self.value('system/language'))
        self.assertEqual(self.ask('[document.images.length, window.harmed]'), [0, None])
        self.assertEqual(self.browser.switch_to.active_element, self.field(CONTACT))
        self.field(CONTACT).send_keys('ntence', Keys.ENTER)
        wait_for(lambda: self.changed() == [CONTACT])
        self.assertEqual(self.value(CONTACT), 'half a sentence')

    def test_tells_trouble_and_recovers(self):
        self.made = ('500 (Internal Server Error)', 'ERR_CONNECTION_REFUSED')
        self.open()
        stop(self.daemon, signal.SIGKILL)
        wait_for(lambda: self.state() == 'trouble' and 'daemon does not run' in self.text('alert'))
        self.find('[data-mode=single_2]').click()
        wait_for(lambda: 'Not stored' in self.text('alert'))
        self.start_daemon()
        wait_for(lambda: self.state() == 'good')
        self.daemon.send_signal(signal.SIGSTOP)
        wait_for(lambda: self.state() == 'waiting' and 'Waiting' in self.text('status'))
        self.daemon.send_signal(signal.SIGCONT)
        wait_for(lambda: self.state() == 'good')
        some = TREE.read_text().replace(f'{WHOLE}network/mtu', '# ')
        stop(self.daemon)
        TREE.write_text(some)
        self.start_daemon()
        wait_for(lambda: '1 of 142 parameters could not be read' in self.text('alert'))
        self.assertEqual(self.value('network/mtu'), '1500')

    def test_says_what_a_broken_write_stored(self):
        self.made = ('500 (Internal Server Error)',)
        self.open()
        self.replace_program(f'''body=$(cat)
            reply=$(printf %s "$body" | {PROGRAM})
            case $body in write=*) reply=$(printf 'HTTP/1.1 500 Internal Server Error\\n\\nx') ;; esac
            printf '%s\\n' "$reply"''')
        self.find('[data-mode=single_2]').click()
        wait_for(lambda: 'broke off' in self.text('alert') and len(self.changed()) == 9)
        self.assertIn('Stored: inputs/video/mode = single_2.', self.text('status'))

    def test_refuses_frames(self):
        (PAGES / 'frame.html').write_text('<link rel="icon" href="icon.svg"><iframe src="/">')
        self.serve()
        self.browser.get(f'{PAGE}frame.html')
        self.browser.switch_to.frame(0)
        wait_for(lambda: self.find('body').text == 'This page does not run inside another one.')

    def test_runs_behind_the_appliance_s_web_servers(self):
        def set_up(name, *changes):
            text = (APPLIANCE / name).read_text()
            for old, new in (('/usr/lib/tzr4417/limits/tzr4417.cgi', str(LIMITED)), ('/var/www', str(PAGES)),
                             ('/etc/tzr4417', str(WORK)), *changes):
                text = text.replace(old, new)
            (PAGES if 'cgi' in name else WORK).joinpath(name).write_text(text)
        set_up('cgi-bin/tzr4417.cgi')
        (PAGES / 'cgi-bin/tzr4417.cgi').chmod(0o755)
        md5 = subprocess.run(['md5sum'], input=b'admin:encoder:secret', stdout=subprocess.PIPE, check=True)
        (WORK / 'users').write_text(f'admin:encoder:{md5.stdout.decode()[:32]}\n')
        set_up('lighttpd.conf', ('server.port = 80\n', 'server.port = 8080\n'))
        password = subprocess.check_output(['busybox', 'httpd', '-m', 'secret'], text=True).strip()
        set_up('httpd.conf', ('/:admin:$1$', f'/:admin:{password}'))
        os.chmod(SOCKET, 0o777)
        user = ('-u', 'www-data') if USER else ()
        for command, mode, count in (
                (('lighttpd', '-D', '-f', WORK / 'lighttpd.conf'), 'single_2', 9),
                (('busybox', 'httpd', '-f', '-p', '8080', '-r', 'encoder', *user, '-c', WORK / 'httpd.conf'),
                 'single_1', 9)):
            with self.subTest(command[0]):
                server = self.serve(*command)
                self.browser.get(f'http://admin:secret@127.0.0.1:8080/?{mode}')
                wait_for(lambda: self.state() == 'good')
                self.find(f'[data-mode={mode}]').click()
                wait_for(lambda: len(self.changed()) == count)
                self.browser.get('about:blank')
                stop(server)

    def take_picture(self):
        self.open()
        self.find('[data-mode=single_2]').click()
        wait_for(self.changed)
        self.browser.save_screenshot(sys.argv[3])

    def test_fits_a_small_flash(self):
        self.assertLessEqual(sum(file.stat().st_size for file in (ROOT / 'web').iterdir()
                                 if file.suffix != '.ts'), 65536)


if __name__ == '__main__':
    os.umask(0o022)
    if sys.argv[2:3] == ['--picture']:
        suite = unittest.TestSuite([PageTest('take_picture')])
        sys.exit(not unittest.TextTestRunner().run(suite).wasSuccessful())
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])
