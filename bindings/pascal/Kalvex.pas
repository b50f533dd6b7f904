// SPDX-License-Identifier: MIT
{ Kalvex: the fourteen exports of the Kalvex cipher library for Pascal hosts.

  Open arrays are passed exactly as the library reads them: the address of
  element 0 followed by the highest index. The exports are declared stdcall:
  on 32-bit Windows that is the library's convention, and elsewhere Free
  Pascal ignores it and uses the platform's C convention, which is what the
  native library uses. Declared cdecl instead, Free Pascal leaves out the
  highest index of a var open array, which shifts every later argument.

  Threads: the library keeps no state of its own, so any export may run in
  several threads at once on buffers of their own. A key and a SubKeys table
  are only read, so one of them may be shared by threads coding at the same
  time. An RC4 State is rewritten by every CodeRC4 call: share one between
  threads only under a lock of your own, one call at a time (two calls at once
  on one State give a corrupt permutation and may repeat keystream). A Block or
  Data buffer is written in place and belongs to one call at a time.

  DES, IDEA, RC4 and ECB coding are legacy: use them to read and write data of
  existing programs, not for new designs. }
unit Kalvex;

{$mode delphi}

{ A Free Pascal program that does not link the C library itself trips the
  dynamic loader's exit-time checks when it loads a C shared library; linking
  libc from here keeps every host of this unit clear of that. }
{$ifdef unix}
  {$linklib c}
{$endif}

interface

const
{$ifdef windows}
  KalvexLibrary = 'Kalvex.dll';
{$else}
  KalvexLibrary = 'kalvex';
{$endif}

{ DES: Block bytes 0..7 replaced by the result; Key bytes 0..7. }
procedure EncodeDES(var Block: array of Byte; const Key: array of Byte); stdcall;
  external KalvexLibrary name 'EncodeDES';
procedure DecodeDES(var Block: array of Byte; const Key: array of Byte); stdcall;
  external KalvexLibrary name 'DecodeDES';
{ DES in ECB over the Len div 8 whole blocks of Data; the rest is untouched. }
procedure EncodeArrayDES(var Data: array of Byte; const Key: array of Byte; Len: Integer); stdcall;
  external KalvexLibrary name 'EncodeArrayDES';
procedure DecodeArrayDES(var Data: array of Byte; const Key: array of Byte; Len: Integer); stdcall;
  external KalvexLibrary name 'DecodeArrayDES';

{ IDEA with the library's key schedule: Key bytes 0..15, SubKeys words 0..51. }
procedure MakeIdeaKey(const Key: array of Byte; var SubKeys: array of Word; Encrypt: Boolean); stdcall;
  external KalvexLibrary name 'MakeIdeaKey';
procedure IdeaBlock(var Block: array of Byte; const SubKeys: array of Word); stdcall;
  external KalvexLibrary name 'IdeaBlock';
procedure EncodeIdea(var Block: array of Byte; const Key: array of Byte); stdcall;
  external KalvexLibrary name 'EncodeIdea';
procedure DecodeIdea(var Block: array of Byte; const Key: array of Byte); stdcall;
  external KalvexLibrary name 'DecodeIdea';
procedure EncodeArrayIdea(var Data: array of Byte; const Key: array of Byte; Len: Integer); stdcall;
  external KalvexLibrary name 'EncodeArrayIdea';
procedure DecodeArrayIdea(var Data: array of Byte; const Key: array of Byte; Len: Integer); stdcall;
  external KalvexLibrary name 'DecodeArrayIdea';

{ RC4: State is 256 bytes; CodeRC4 restarts the stream indices on every call. }
procedure MakeRC4Key(var State: array of Byte; const Key: array of Byte; KeyLen: Integer); stdcall;
  external KalvexLibrary name 'MakeRC4Key';
procedure CodeRC4(var Data: array of Byte; Len: Integer; var State: array of Byte); stdcall;
  external KalvexLibrary name 'CodeRC4';

{ AES-128: Block bytes 0..15; Key bytes 0..15. }
procedure EncodeAes(var Block: array of Byte; const Key: array of Byte); stdcall;
  external KalvexLibrary name 'EncodeAes';
procedure DecodeAes(var Block: array of Byte; const Key: array of Byte); stdcall;
  external KalvexLibrary name 'DecodeAes';

implementation

end.
