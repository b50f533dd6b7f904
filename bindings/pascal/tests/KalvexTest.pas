// SPDX-License-Identifier: MIT
{ Runs published vectors, round trips and the open-array cases through the
  Kalvex unit, proving that the library reads open arrays exactly as Free
  Pascal passes them. Prints "N passed, N failed". }
program KalvexTest;

{$mode delphi}

uses Kalvex, SysUtils;

procedure ProbeCdecl(var Block: array of Byte; const Key: array of Byte); cdecl;
  external 'kalvexprobe' name 'ProbeOpenArrays';
procedure ProbeStdcall(var Block: array of Byte; const Key: array of Byte); stdcall;
  external 'kalvexprobe' name 'ProbeOpenArrays';
function ProbeSeen(Block: Pointer; BlockHigh: Integer; Key: Pointer; KeyHigh: Integer): Integer; cdecl;
  external 'kalvexprobe' name 'ProbeSeen';

var
  Passed, Failed: Integer;

procedure Check(Condition: Boolean; const What: string);
begin
  if Condition then
    Inc(Passed)
  else
  begin
    Inc(Failed);
    WriteLn('FAILED: ', What);
  end;
end;

function Hex(const Bytes: array of Byte; Count: Integer): string;
var
  I: Integer;
begin
  Result := '';
  for I := 0 to Count - 1 do
    Result := Result + LowerCase(IntToHex(Bytes[I], 2));
end;

procedure FromHex(const Text: string; var Bytes: array of Byte);
var
  I: Integer;
begin
  for I := 0 to Length(Text) div 2 - 1 do
    Bytes[I] := StrToInt('$' + Copy(Text, 2 * I + 1, 2));
end;

{ Open arrays as Free Pascal passes them: with stdcall the address and the
  highest index of each, as the library reads them (cdecl passes something
  else); and a longer array is read only as far as the export needs: a key
  of 24 bytes is its first 8, a 12-byte block keeps bytes 8 on. }
procedure TestOpenArrays;
var
  Block: array[0..11] of Byte;
  Key: array[0..23] of Byte;
begin
  FillChar(Block, SizeOf(Block), 0);
  FillChar(Key, SizeOf(Key), 0);
  ProbeStdcall(Block, Key);
  Check(ProbeSeen(@Block, 11, @Key, 23) = 1, 'stdcall passes address and highest index of each open array');
  ProbeCdecl(Block, Key);
  Check(ProbeSeen(@Block, 11, @Key, 23) = 0, 'cdecl does not pass the open arrays as the library reads them');

  FillChar(Key, SizeOf(Key), $5A);
  FromHex('0123456789abcdef', Key);
  FillChar(Block, SizeOf(Block), $EE);
  FromHex('4e6f772069732074', Block);
  EncodeDES(Block, Key);
  Check(Hex(Block, 12) = '3fa40e8a984d4815eeeeeeee', 'EncodeDES with a 24-byte key and a 12-byte block');
end;

type
  TBlockExport = procedure(var Block: array of Byte; const Key: array of Byte); stdcall;

{ One known answer of a block export pair: Encode turns the plaintext into
  the ciphertext and Decode turns it back, each on arrays of exactly the
  block's and the key's size. }
procedure CheckBlockVector(Encode, Decode: TBlockExport; const Name, KeyHex, PlainHex,
  CipherHex: string);
var
  Key, Block: array of Byte;
begin
  SetLength(Key, Length(KeyHex) div 2);
  SetLength(Block, Length(PlainHex) div 2);
  FromHex(KeyHex, Key);
  FromHex(PlainHex, Block);
  Encode(Block, Key);
  Check(Hex(Block, Length(Block)) = CipherHex, 'Encode' + Name);
  Decode(Block, Key);
  Check(Hex(Block, Length(Block)) = PlainHex, 'Decode' + Name);
end;

procedure TestBlockVectors;
begin
  CheckBlockVector(EncodeDES, DecodeDES, 'DES FIPS 81 example', '0123456789abcdef',
    '4e6f772069732074', '3fa40e8a984d4815');
  CheckBlockVector(EncodeAes, DecodeAes, 'Aes FIPS 197 C.1', '000102030405060708090a0b0c0d0e0f',
    '00112233445566778899aabbccddeeff', '69c4e0d86a7b0430d8cdb78070b4c55a');
  CheckBlockVector(EncodeIdea, DecodeIdea, 'Idea, library key schedule',
    '00010002000300040005000600070008', '0000000100020003', '7554f71d860e8508');
end;

procedure TestIdeaTables;
var
  Key: array[0..15] of Byte;
  Encryption, Decryption: array[0..51] of Word;
  Block, Same: array[0..7] of Byte;
  I: Integer;
begin
  FromHex('00010002000300040005000600070008', Key);
  MakeIdeaKey(Key, Encryption, True);
  MakeIdeaKey(Key, Decryption, False);
  for I := 0 to 7 do
    Check(Encryption[I] = I + 1, 'MakeIdeaKey position ' + IntToStr(I) + ' is key word ' + IntToStr(I));
  FromHex('0000000100020003', Block);
  Move(Block, Same, 8);
  IdeaBlock(Block, Encryption);
  EncodeIdea(Same, Key);
  Check(Hex(Block, 8) = Hex(Same, 8), 'MakeIdeaKey + IdeaBlock equals EncodeIdea');
  IdeaBlock(Block, Decryption);
  Check(Hex(Block, 8) = '0000000100020003', 'IdeaBlock with the decryption table restores');
end;

type
  TArrayExport = procedure(var Data: array of Byte; const Key: array of Byte; Len: Integer); stdcall;

{ An array driver pair on 20 bytes with a Len of two whole blocks and part
  of a third: Encode codes the first 16 bytes and leaves the last 4, Decode
  restores all 20, and a negative Len does nothing. }
procedure CheckArrayPair(Encode, Decode: TArrayExport; const Name: string;
  const Key: array of Byte; Len: Integer);
var
  Data, Original: array[0..19] of Byte;
  I: Integer;
begin
  for I := 0 to 19 do Original[I] := I * 7;
  Move(Original, Data, SizeOf(Data));
  Encode(Data, Key, Len);
  Check(Hex(Data, 16) <> Hex(Original, 16), 'Encode' + Name + ' with Len ' + IntToStr(Len) + ' codes two blocks');
  Check(Hex(Data[16..19], 4) = Hex(Original[16..19], 4), 'Encode' + Name + ' leaves the trailing 4 bytes');
  Decode(Data, Key, Len);
  Check(Hex(Data, 20) = Hex(Original, 20), 'Decode' + Name + ' restores 20 bytes');
  Encode(Data, Key, -8);
  Check(Hex(Data, 20) = Hex(Original, 20), 'Encode' + Name + ' with a negative Len does nothing');
end;

procedure TestArrays;
var
  DesKey: array[0..7] of Byte;
  IdeaKey: array[0..15] of Byte;
  I: Integer;
begin
  FromHex('0123456789abcdef', DesKey);
  CheckArrayPair(EncodeArrayDES, DecodeArrayDES, 'ArrayDES', DesKey, 20);
  for I := 0 to 15 do IdeaKey[I] := 255 - I;
  CheckArrayPair(EncodeArrayIdea, DecodeArrayIdea, 'ArrayIdea', IdeaKey, 17);
end;

{ The keystream of RFC 6229's 40-bit key 0102030405 over 16 zero bytes, the
  key's length given as KeyLen. }
procedure CheckRc4Keystream(KeyLen: Integer; const What: string);
var
  Key: array[0..4] of Byte;
  State: array[0..255] of Byte;
  Stream: array[0..15] of Byte;
  I: Integer;
begin
  for I := 0 to 4 do Key[I] := I + 1;
  FillChar(Stream, SizeOf(Stream), 0);
  MakeRC4Key(State, Key, KeyLen);
  CodeRC4(Stream, 16, State);
  Check(Hex(Stream, 16) = 'b2396305f03dc027ccc3524a0a1118a8', What);
end;

procedure TestRc4;
begin
  CheckRc4Keystream(5, 'RC4 RFC 6229 40-bit key');
  CheckRc4Keystream(-5, 'RC4 KeyLen -5 acts as 5');
end;

begin
  Passed := 0;
  Failed := 0;
  TestOpenArrays;
  TestBlockVectors;
  TestIdeaTables;
  TestArrays;
  TestRc4;
  WriteLn(Passed, ' passed, ', Failed, ' failed');
  if Failed > 0 then Halt(1);
end.
