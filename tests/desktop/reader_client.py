#!/usr/bin/python3
# A small screen reader for the tests: finds one program's window on the
# AT-SPI registry and runs steps on it, printing what it reads.
#   reader_client.py PROGRAM STEP...
# Steps (each one word, its arguments after colons):
#   tree                      every object under the program: one line each,
#                             "node DEPTH|ROLE|NAME|STATES|ACTIONS|X,Y,W,H|LOCALE[|TEXT]"
#   do:NAME                   the first action of the button named NAME
#   focus:NAME                grabs the focus for the button or list NAME
#                             ("list" for the list)
#   select:N                  selects item N through the list's selection
#   item:N                    item N's own action
#   items:N                   waits until the list has N items; prints them
#   selected:N                waits until item N alone is selected
#                             (a selection-changed event said so)
#   chosen:N                  waits until item N alone is selected, however
#                             long ago (by the states alone)
#   panel                     waits until the status bar (the panel) has text
#   alert:WORDS               waits for a message box (role alert) that
#                             says WORDS; prints its buttons
#   text:WORDS                waits until the panel's text holds WORDS (a
#                             text-changed event said so); prints the text
#   focused:NAME              waits until a focus event names NAME (a button,
#                             or an item's text)
#   key:NAME                  presses a key on the window that has the
#                             keyboard (xdotool's key names), as a user does
# Every wait is bounded (a guard against a hang); a step that fails prints
# "failed STEP: why" and the client exits 1.
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

WAIT_SECONDS = 30
context = GLib.MainContext.default()
events = []


def pump():
    while context.pending():
        context.iteration(False)


def until(check, seconds=WAIT_SECONDS):
    end = time.monotonic() + seconds
    while True:
        pump()
        result = check()
        if result is not None and result is not False:
            return result
        if time.monotonic() > end:
            return None
        time.sleep(0.02)


def on_event(event):
    try:
        source = event.source.name if event.source else ''
    except Exception:
        source = ''
    data = event.any_data
    if hasattr(data, 'name'):
        try:
            data = data.name
        except Exception:
            data = ''
    events.append((event.type, source, event.detail1, data))


def fresh(obj):
    try:
        obj.clearCache()
    except Exception:
        pass
    return obj


def walk(obj, depth=0):
    yield depth, obj
    for child in fresh(obj):
        if child is not None:
            yield from walk(child, depth + 1)


def find_program(name):
    def look():
        desktop = pyatspi.Registry.getDesktop(0)
        for app in fresh(desktop):
            if app is not None and app.name == name:
                for _, obj in walk(app):
                    if obj.getRoleName() == 'push button':
                        return app
        return None
    return until(look)


def find(app, role, name=None):
    for _, obj in walk(app):
        if obj.getRoleName() == role and (name is None or obj.name == name):
            return obj
    return None


def describe(depth, obj):
    states = sorted(pyatspi.stateToString(s) for s in obj.getState().getStates())
    actions = []
    try:
        action = obj.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    extents = ''
    try:
        e = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        extents = '%d,%d,%d,%d' % (e.x, e.y, e.width, e.height)
    except NotImplementedError:
        pass
    try:
        locale = obj.objectLocale
    except Exception:
        locale = ''
    line = 'node %d|%s|%s|%s|%s|%s|%s' % (depth, obj.getRoleName(), obj.name.replace('\n', '\\n'), ','.join(states),
                                          ','.join(actions), extents, locale)
    try:
        text = obj.queryText()
        line += '|' + text.getText(0, -1).replace('\n', '\\n')
    except NotImplementedError:
        pass
    return line


def list_items(app):
    box = find(app, 'list')
    return [fresh(item).name for item in fresh(box)] if box else []


def step(app, word):
    kind, _, argument = word.partition(':')
    if kind == 'tree':
        for depth, obj in walk(app):
            print(describe(depth, obj))
        return None
    if kind == 'do':
        button = find(app, 'push button', argument)
        if not button:
            return 'no button ' + argument
        return None if button.queryAction().doAction(0) else 'the action was refused'
    if kind == 'focus':
        target = find(app, 'list') if argument == 'list' else find(app, 'push button', argument)
        if not target:
            return 'nothing named ' + argument
        return None if target.queryComponent().grabFocus() else 'the focus was refused'
    if kind in ('select', 'item'):
        box = find(app, 'list')
        index = int(argument)
        if not box or index >= box.childCount:
            return 'no item %d' % index
        if kind == 'select':
            done = box.querySelection().selectChild(index)
        else:
            done = box.getChildAtIndex(index).queryAction().doAction(0)
        return None if done else 'the selection was refused'
    if kind == 'items':
        items = until(lambda: list_items(app) if len(list_items(app)) == int(argument) else None)
        if items is None:
            return 'the list holds %d items' % len(list_items(app))
        for item in items:
            print('item ' + item)
        return None
    if kind in ('selected', 'chosen'):
        index = int(argument)

        def selected():
            box = fresh(find(app, 'list'))
            chosen = [i for i, item in enumerate(box) if fresh(item).getState().contains(pyatspi.STATE_SELECTED)]
            heard = kind == 'chosen' or any(e[0] == 'object:selection-changed' for e in events)
            return chosen == [index] and heard and box.querySelection().isChildSelected(index)
        return None if until(selected) else 'item %d is not selected' % index
    if kind == 'alert':
        def box():
            for _, obj in walk(app):
                if obj.getRoleName() == 'alert':
                    inside = [o for _, o in walk(obj)]
                    if any(argument in (o.name or '') for o in inside):
                        return [o.name for o in inside if o.getRoleName() == 'push button']
            return None
        buttons = until(box)
        if buttons is None:
            return 'no message box says ' + argument
        for name in buttons:
            print('button ' + name)
        return None
    if kind == 'panel':
        def drawn():
            label = find(app, 'status bar')
            return label is not None and label.queryText().getText(0, -1) != ''
        return None if until(drawn) else 'no status bar with text'
    if kind == 'text':
        def shown():
            label = find(app, 'status bar')
            if not label:
                return None
            text = label.queryText().getText(0, -1)
            heard = any(e[0] == 'object:text-changed:insert' and argument in str(e[3]) for e in events)
            return text if argument in text and heard else None
        text = until(shown)
        if text is None:
            return 'the panel never said ' + argument
        print('text ' + text.replace('\n', '\\n'))
        return None
    if kind == 'focused':
        def heard():
            return any(e[0] == 'object:state-changed:focused' and e[2] == 1 and e[1] == argument for e in events)
        return None if until(heard) else 'no focus event for ' + argument
    if kind == 'key':
        done = subprocess.run(['xdotool', 'key', argument], timeout=WAIT_SECONDS).returncode == 0
        return None if done else 'xdotool could not press ' + argument
    return 'unknown step'


def main():
    program, steps = sys.argv[1], sys.argv[2:]
    for kind in ('object:text-changed', 'object:state-changed', 'object:selection-changed',
                 'object:active-descendant-changed', 'object:children-changed'):
        pyatspi.Registry.registerEventListener(on_event, kind)
    app = find_program(program)
    if app is None:
        print('failed find: %s is not on the registry' % program)
        return 1
    for word in steps:
        why = step(app, word)
        if why:
            print('failed %s: %s' % (word, why))
            return 1
        print('ok ' + word)
        sys.stdout.flush()
    return 0


if __name__ == '__main__':
    sys.exit(main())
