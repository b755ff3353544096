// Windows Hello through the real executable on a PC without it.
import { after, before, test } from 'node:test';
import { expectNoHello } from './lib/hello.mjs';
import { startZarn } from './lib/zarn.mjs';

let z;
before(async () => {
  z = await startZarn();
});
after(() => z?.stop());

test('without Windows Hello both endpoints ask for the master password', () => expectNoHello(z));
