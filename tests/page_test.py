"""Runs the pages of web/ in Chromium, on the simulator's sample: behind the demo's web server, and
behind those of deploy/appliance with their passwords. For scripts/isolate: it uses the daemon's
socket.

usage: page_test.py BUILD-FOLDER [TEST...]"""

import gzip
import json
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
from selenium.webdriver.remote.file_detector import UselessFileDetector

from deployed import SOCKET, Appliance, listens, start, stop, wait_for

ROOT = pathlib.Path(__file__).resolve().parent.parent
WORK = pathlib.Path(tempfile.mkdtemp())
PROGRAM, PAGES, TREE = WORK / 'tzr4417.cgi', WORK / 'pages', WORK / 'tree'
PAGE, URL = 'http://127.0.0.1:8080/', 'http://127.0.0.1:8080/cgi-bin/tzr4417.cgi'
CONTACT = 'system/contact'
WHOLE = '/configuration/'
USER = {}  # whom the browser runs as, since it keeps its sandbox only without root
if os.getuid() == 0:
    nobody = pwd.getpwnam('nobody')
    USER = {'user': nobody.pw_uid, 'group': nobody.pw_gid, 'extra_groups': []}


class PageTest(unittest.TestCase):
    """Each test has a new tree, daemon, web server and window."""

    build = None  # the folder of the programs

    @classmethod
    def setUpClass(cls):
        home = cls.home = tempfile.mkdtemp()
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
        cls.browser.file_detector = UselessFileDetector()
        cls.addClassCleanup(cls.browser.quit)

    def setUp(self):
        shutil.rmtree(WORK)
        self.appliance = Appliance(WORK, self.build / 'tzr4417.cgi')
        for file in (ROOT / 'web').iterdir():
            shutil.copy(file, PAGES)
        shutil.copy(ROOT / 'simulator/sample.tree', TREE)
        shutil.copy(ROOT / 'simulator/sample.names', PAGES / 'names.txt')
        self.names = re.findall('^/.*', (PAGES / 'names.txt').read_text(), re.MULTILINE)
        self.program = WORK / 'program'  # what a test may replace
        self.program.symlink_to(PROGRAM)
        self.made = ()  # the messages on the console that a test causes
        self.addCleanup(self.check_console)
        self.start_daemon()

    def start_daemon(self):
        SOCKET.unlink(missing_ok=True)
        self.daemon = start(self.build / 'simulator/tzr4417-simulator', '--tree', TREE,
                            stdout=subprocess.DEVNULL)
        self.addCleanup(stop, self.daemon, signal.SIGKILL)
        wait_for(lambda: f'{SOCKET}\n' in pathlib.Path('/proc/net/unix').read_text())

    def serve(self):
        environment = {**os.environ, 'TZR4417_PORT': '8080', 'TZR4417_ROOT': str(PAGES),
                       'TZR4417_CGI': str(self.program)}
        server = start('lighttpd', '-D', '-f', ROOT / 'scripts/demo.conf', env=environment,
                       stderr=subprocess.DEVNULL)
        self.addCleanup(stop, server)
        self.addCleanup(self.browser.get, 'about:blank')
        wait_for(lambda: listens(8080))

    def open(self, page=PAGE):
        self.serve()
        self.browser.get(page)
        wait_for(lambda: self.state() == 'good')

    def check_console(self):
        for entry in self.browser.get_log('browser'):
            if entry['level'] != 'INFO':
                self.assertTrue(any(text in entry['message'] for text in self.made), entry)

    def record(self, seconds=0, status=''):
        """Delays the requests, maybe fails them all, and keeps what they ask in `self.asked()`."""
        answer = f"printf 'Status: {status}\\n\\n'" if status else f'printf %s "$body" | {PROGRAM}'
        self.replace_program(f'body=$(cat)\nprintf "%s\\n" "$body" >>{WORK}/asked\nsleep {seconds}\n{answer}\n')
        (WORK / 'asked').write_text('')
        self.asked = lambda kind='write': [
            urllib.parse.unquote_plus(line).removeprefix(f'{kind}={WHOLE}').replace('&value=', ' ')
            for line in (WORK / 'asked').read_text().splitlines() if line.startswith(kind)]

    def replace_program(self, script):
        self.program.unlink()
        self.program.write_text(f'#!/bin/sh\n{script}')
        self.program.chmod(0o755)

    # The eyes and hands of an operator

    def ask(self, script, *arguments):
        return self.browser.execute_script(f'return {script}', *arguments)

    def find(self, selector):
        return self.browser.find_element('css selector', selector)

    def state(self):
        return self.ask('document.body.dataset.state')

    def text(self, role):
        return self.ask('[...document.querySelectorAll(arguments[0])].map((e) => e.innerText)'
                        '.join("\\n")', f'[role={role}]').strip()

    def field(self, name):
        return self.find(f'[data-name="{WHOLE}{name}"] :is(input, select, textarea)')

    def value(self, name):
        return self.field(name).get_property('value')

    def button(self, action):
        return self.find(f'[data-action={action}]')

    def row(self, name, part):
        """The button of a row for an action, or with 'note' its note."""
        part = '.note' if part == 'note' else f'[data-action={part}]'
        return self.find(f'[data-name="{WHOLE}{name}"] {part}')

    def stored(self, name):
        return re.search(f'^{WHOLE}{name} (.*)', TREE.read_text(), re.MULTILINE)[1]

    def staged(self):
        return [name.removeprefix(WHOLE) for name in self.ask(
            '[...document.querySelectorAll("[data-staged]")].map((row) => row.dataset.name)')]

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
        self.row('network/ip_addr', 'confirm').send_keys(Keys.ENTER)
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

    def test_writes_what_is_staged_in_turn(self):
        self.open()
        self.record(0.5)
        self.field('network/mtu').send_keys(Keys.ENTER)
        self.find('[data-mode=single_1]').click()
        self.type('network/mtu', '1400')
        self.type(CONTACT, 'me')
        self.type('network/dns1', 'nowhere')
        time.sleep(4)  # longer than a poll
        self.assertEqual(self.staged(), [CONTACT, 'network/dns1', 'network/mtu'])
        self.assertEqual(self.row('network/mtu', 'note').text, 'not written; stored: 1500')
        self.assertIn('3 not written', self.find('#result').text)
        self.assertEqual(self.asked(), [])
        self.assertFalse(self.ask('window.dispatchEvent(new Event("beforeunload", { cancelable: true }))'))
        self.button('write-all').click()
        self.assertIn(f'Writing network/mtu = 1400 … Then {CONTACT} = me.', self.text('status'))
        wait_for(lambda: 'Stored: 2 of 2 values.' in self.text('status'))
        self.assertEqual(self.asked(), ['network/mtu 1400', f'{CONTACT} me'])
        self.find('[data-mode=dual]').click()
        self.assertIn('Writing inputs/video/mode = dual …', self.text('status'))
        wait_for(lambda: 'Stored: inputs/video/mode = dual.' in self.text('status'))
        self.assertIn('dns1 = nowhere is not', self.text('alert'))  # which that has not wiped
        self.row('network/dns1', 'anyway').click()
        wait_for(lambda: self.staged() == [])
        self.assertEqual((self.text('alert'), self.asked()[3:]), ('', ['network/dns1 nowhere']))
        self.field(CONTACT).clear()
        self.button('discard').click()
        self.assertEqual(self.value(CONTACT), 'me')

    def test_sends_nothing_once_it_was_taken_back(self):
        self.made = ('504 (Gateway Timeout)',)
        self.open()
        self.record(1)
        self.find('[data-mode=single_2]').click()
        self.type(CONTACT, 'me', Keys.ENTER)
        wait_for(lambda: len(self.asked()) == 1)
        self.button('take-back').click()
        wait_for(lambda: 'Stored: inputs/video/mode = single_2.' in self.text('status'))
        self.daemon.send_signal(signal.SIGSTOP)
        self.row(CONTACT, 'write').click()
        wait_for(lambda: f'Not stored: {CONTACT} = me.' in self.text('alert'))
        self.daemon.send_signal(signal.SIGCONT)
        wait_for(lambda: self.state() == 'good')
        self.assertEqual((self.text('alert'), self.staged()), ('', [CONTACT]))
        self.assertEqual(self.asked(), ['inputs/video/mode single_2'])

    def test_tells_what_changed_elsewhere_and_undoes_its_own(self):
        self.open()
        self.record()
        before = TREE.read_text()
        self.write_as_another(CONTACT, 'another')
        self.find('[data-mode=single_2]').click()
        wait_for(lambda: 'Stored' in self.text('status'))
        elsewhere = '[...document.querySelectorAll("[data-name][data-changed=elsewhere]")].length'
        self.assertIn(f'Changed elsewhere:\n{CONTACT} (empty) → another', self.text('status'))
        self.assertEqual(self.ask(elsewhere), 1)
        self.write_as_another('outputs/ts/muxer/mux1/component2/encoder', 'off')
        self.button('undo').click()
        wait_for(lambda: 'inputs/video/mode single_2 → single_1' in self.text('status'))
        self.assertEqual(self.changed(), [CONTACT, *(f'outputs/ts/muxer/mux1/{name}' for name in
                                                     ('bitrate', 'component2/encoder'))])
        # The first is that of the mode, the last one that of the undo: it needs no more.
        self.assertEqual([line for line in self.asked() if 'mode' in line],
                         ['inputs/video/mode single_2', 'inputs/video/mode single_1'])
        self.type('network/mtu', '1400', Keys.ENTER)
        wait_for(lambda: 'network/mtu 1500 → 1400' in self.text('status'))
        self.assertNotIn(CONTACT, self.text('status').split('Changed elsewhere')[0])
        self.button('clear').click()
        self.assertEqual((self.changed(), self.text('status')), ([], ''))
        self.assertEqual(before.splitlines()[:9], TREE.read_text().splitlines()[:9])

    def test_brings_back_what_was_exported(self):
        self.open()
        # With the rate, which stands after it in the file, the appliance corrects this.
        self.write_as_another('encoders/venc1/frame_ctrl/enable', 'yes')
        self.browser.execute('emulate', {'cmd': 'Browser.setDownloadBehavior', 'params': {
            'behavior': 'allow', 'downloadPath': self.home}})
        self.button('export').click()
        wait_for(lambda: list(pathlib.Path(self.home).glob('*.json')))
        file, = pathlib.Path(self.home).glob('*.json')
        content = json.loads(file.read_text())
        self.assertEqual((content['name'], content['serial_number'], content['version'], len(content['values'])),
                         ('Encoder Studio 1', '4417-00-00128', '1.0.0', len(self.names)))
        before = TREE.read_text()
        for name, value in (('inputs/video/mode', 'single_2'), ('outputs/rtsp/streams/stream1/aenc', 'off'),
                            ('encoders/venc1/frame_ctrl/rate', '4'), ('encoders/venc2/codec', 'mjpeg'),
                            ('outputs/ts/muxer/mux2/component1/encoder', 'off'), ('encoders/aenc1/bitrate', '64000'),
                            ('outputs/ts/muxer/mux1/mode', 'vbr'), ('network/subnet_mask', '255.0.0.0'),
                            ('encoders/venc2/text_overlay/text', ''), (CONTACT, 'two words')):
            self.write_as_another(name, value)
        content['values'] |= {f'{WHOLE}no/such': 'x', f'{WHOLE}system/model': 'y'}
        file.write_text(json.dumps(content))
        wait_for(lambda: 'system/contact' in self.changed())
        self.button('import').send_keys(str(file))
        wait_for(lambda: 'Nothing is written yet' in self.text('status'))
        self.assertIn('does not have: no/such.', self.text('status'))
        self.assertIn('left as it is: system/model.', self.text('status'))
        self.assertGreater(len(self.staged()), 10)
        self.button('write-all').click()
        self.row('network/subnet_mask', 'confirm').click()
        wait_for(lambda: 'Stored' in self.text('status'))
        wait_for(lambda: TREE.read_text() == before and not self.staged())
        self.assertEqual((self.changed(), self.text('alert')), (['encoders/venc1/frame_ctrl/enable'], ''))

    def test_asks_before_the_network_moves_away(self):
        self.made = ('500 (Internal Server Error)',)
        self.open()
        self.record()
        self.type('network/ip_addr', '10.9.8.7', Keys.ENTER)
        self.type('services/http/port', '81', Keys.ENTER)
        self.assertIn('http://10.9.8.7:81/', self.row('network/ip_addr', 'note').text)
        self.assertEqual(self.asked(), [])
        self.row('network/ip_addr', 'confirm').click()
        wait_for(lambda: len(self.asked()) == 2)
        stop(self.daemon, signal.SIGKILL)
        wait_for(lambda: self.state() == 'trouble')
        self.assertEqual(self.find('#moved a').get_attribute('href'), 'http://10.9.8.7:81/')

    def test_needs_names_alone(self):
        names = '\n'.join(self.names).replace('venc1/codec', 'venc1/codec\n  pattern [\n  range 5')
        (PAGES / 'names.txt').write_text(names)
        self.open()
        self.type('encoders/venc1/codec', 'mjpeg', Keys.ENTER)
        wait_for(lambda: 'encoders/venc1/codec' in self.changed())
        self.find('[data-mode=dual]').click()
        wait_for(lambda: self.value('inputs/video/mode') == 'dual')

    def test_leads_to_parameters(self):
        self.open(f'{PAGE}#{WHOLE}network/mtu')
        focus = 'document.activeElement.closest("[data-name]")?.dataset.name'
        self.assertEqual(self.ask(focus), f'{WHOLE}network/mtu')
        self.ask(f'(location.hash = "{WHOLE}network/dhcp")')
        wait_for(lambda: self.ask(focus) == f'{WHOLE}network/dhcp')
        self.find('[data-block="encoders/venc1"]').send_keys(Keys.ENTER)
        rows = '[...document.querySelectorAll("[data-name]")].filter((row) => row.checkVisibility()).length'
        self.assertEqual(self.ask(rows), sum('/venc1/' in name for name in self.names))
        label = self.find(f'[data-route="{WHOLE}encoders/venc1/input"]').get_attribute('aria-label')
        self.assertEqual(label, 'Camera 1 to venc1: in use')
        self.find('[data-block="encoders/venc1"]').send_keys('/' + Keys.CONTROL + 'a', Keys.NULL)
        self.browser.switch_to.active_element.send_keys('rtmp live')
        self.assertEqual(self.ask(rows), 1)
        self.browser.switch_to.active_element.send_keys('x')
        self.assertEqual(self.find('#count').text, 'No parameter fits')

    def test_asks_seldom_or_never_where_that_is_enough(self):
        self.made = ('401 (Unauthorized)',)
        self.open()
        self.record()
        self.ask('((now) => { Date.now = () => now() + 61000; })(Date.now)')
        time.sleep(10)
        self.assertLess(len(self.asked('read')), 2)
        self.record(status='401 Unauthorized')
        self.find('body').send_keys('x')
        wait_for(lambda: 'password' in self.text('alert'))
        time.sleep(5)
        self.assertEqual(len(self.asked('read')), 1)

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
        wait_for(lambda: CONTACT in self.changed())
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
        os.chmod(SOCKET, 0o777)
        for name, mode in (('lighttpd', 'single_2'), ('busybox httpd', 'single_1')):
            with self.subTest(name):
                server = self.appliance.serve(name)
                self.browser.get(f'http://admin:secret@127.0.0.1:8080/?{mode}')
                wait_for(lambda: self.state() == 'good')
                self.find(f'[data-mode={mode}]').click()
                wait_for(lambda: len(self.changed()) == 9)
                self.browser.get('about:blank')
                stop(server)

    def test_fits_a_small_flash(self):
        pages = {file.name: file.read_bytes() for file in (ROOT / 'web').iterdir() if file.suffix != '.ts'}
        self.assertLessEqual(sum(map(len, pages.values())), 64 * 1024)
        self.open()
        urls = self.ask('performance.getEntriesByType("resource").map(({ name }) => name)')
        first = {pathlib.PurePath(url).name for url in urls} & pages.keys() | {'index.html', 'icon.svg'}
        self.assertGreater(len(first), 10)
        self.assertLessEqual(sum(len(gzip.compress(pages[name], 9)) for name in first), 20 * 1024)


if __name__ == '__main__':
    os.umask(0o022)
    PageTest.build = pathlib.Path(sys.argv.pop(1)).resolve()
    unittest.main()
