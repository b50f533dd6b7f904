// SPDX-License-Identifier: MIT
program Host;
{$mode delphi}
uses Kalvex, SysUtils;
const
  Key: array[0..7] of Byte = ($01, $23, $45, $67, $89, $AB, $CD, $EF);
var
  Block: array[0..7] of Byte;
  I: Integer;
begin
  Move(PAnsiChar('Now is t')^, Block, 8);
  EncodeDES(Block, Key);      { passes @Block, 7, @Key, 7 }
  for I := 0 to 7 do Write(LowerCase(IntToHex(Block[I], 2)));
  WriteLn;
  DecodeDES(Block, Key);
  for I := 0 to 7 do Write(Chr(Block[I]));
  WriteLn;
end.
